#pragma once

#include <sys/stat.h>

#include <string_view>

#include "console/console.h"
#include "log/log_files.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// Writes the new log under `names.Temporary`: `stamp_line`, every line of
/// `names.Log` whole with CR LF, then its raw bytes from a byte 26 on; ". "
/// on the console after every 100th line. Gives it the old log's owner,
/// permission bits and times from `old_facts`, puts it on disk and renames it
/// over the old log, which meanwhile keeps the second name `names.Backup`.
/// Any failure leaves the old log in place, or the new one once renamed.
/// A log that is not a plain file (a device) fails at once with error 5.
[[nodiscard]] Status RewriteLog(FileSystem& files, Console& console, const LogFiles& names,
                                std::string_view stamp_line, const struct stat& old_facts);
