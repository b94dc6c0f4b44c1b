#pragma once

#include <string_view>

#include "console/console.h"
#include "log/period.h"
#include "log/tally.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// Creates the plain bulletin at `path` (standard output when empty) and
/// shows its status on window row 3.
[[nodiscard]] Status WritePlainBulletin(FileSystem& files, Console& console, std::string_view path,
                                        std::string_view bbs_name, const ReportPeriod& period,
                                        const Tally& tally);
