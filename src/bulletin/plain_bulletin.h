#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "log/period.h"
#include "log/count/tally.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// The plain bulletin's 22 lines, each ended by CR LF, in code page 437.
std::string RenderPlainBulletin(std::string_view bbs_name, const ReportPeriod& period,
                                const Tally& tally);

/// Creates the plain bulletin at `path` (standard output when empty) and
/// shows its status on window row 3. Fails at the sites of
/// kPlainBulletinSites; an old bulletin survives every failure.
[[nodiscard]] Status WritePlainBulletin(FileSystem& files, Console& console, std::string_view path,
                                        std::string_view bbs_name, const ReportPeriod& period,
                                        const Tally& tally);
