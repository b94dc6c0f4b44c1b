#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "web/run_statistics.h"

/// Writes the web page at the host path `path` as a bulletin is written
/// (complete before it replaces the old file), showing its status on window
/// row `status_row`. Fails at the sites of kWebPageSites.
[[nodiscard]] Status WriteWebPage(FileSystem& files, Console& console, std::string_view path,
                                  int status_row, const RunStatistics& statistics);

/// The same for the JSON figures, at the sites of kJsonSites.
[[nodiscard]] Status WriteStatisticsJson(FileSystem& files, Console& console,
                                         std::string_view path, int status_row,
                                         const RunStatistics& statistics);
