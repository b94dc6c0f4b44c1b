#pragma once

#include <string>

#include "log/count/call_series.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// STOPGAP until the count fills the series in its own pass: reads the log
/// at `log_path` a second time and counts each line's call into `series`
/// with CountCallLine, a bare LF ending a line as the count has it. Fails at
/// kSiteCountingReopen (+1 read, +2 close). Drop this file when the count
/// fills RunState::Series.
[[nodiscard]] Status FillCallSeriesByRereading(FileSystem& files, const std::string& log_path,
                                               CallSeries& series);
