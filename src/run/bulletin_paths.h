#pragma once

#include "console/console.h"
#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "run/config.h"

/// Finds where both bulletins go on this host, before any file is touched:
/// a drive or device that cannot be had stops the run before the log is
/// stamped. On failure shows on the console what to set or change.
[[nodiscard]] Status ResolveBulletinPaths(FileSystem& files, Console& console,
                                          const DosDrives& drives, const RunConfig& config,
                                          HostPath& plain, HostPath& ansi);
