#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "log/period.h"
#include "log/tally.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/status.h"

/// Creates the ANSI bulletin at `path` (standard output when empty), drawing
/// its 28 label colours from `random`, and shows its status on window row 4.
[[nodiscard]] Status WriteAnsiBulletin(FileSystem& files, Console& console, std::string_view path,
                                       std::string_view bbs_name, const ReportPeriod& period,
                                       const Tally& tally, RandomGenerator& random,
                                       uint8_t& label_colour_count);
