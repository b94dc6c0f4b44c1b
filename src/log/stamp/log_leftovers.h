#pragma once

#include "log/stamp/log_kept_backup.h"
#include "log/stamp/log_lines_out.h"
#include "log/stamp/log_files.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// On a stamped log: deletes the temporary and backup files that a stopped
/// rewrite left beside it, each only once it is sure that the log holds all
/// of it (the temporary file its first bytes, the old log, as its copy
/// writes it, all the bytes after the stamp line) and the log and its folder are on disk. A leftover
/// that holds anything else is the sysop's to look at and stays. Failures
/// are dropped: the leftovers then stay too.
///
/// A backup that a cut carry-over kept, with its xattr saying how much of it the
/// log holds, first has the rest carried over (CarryOverKeptBackup) and is
/// then deleted; `kept` says what was found and done, and a failure of that
/// carry-over is returned, the backup kept.
[[nodiscard]] Status ClearLeftovers(FileSystem& files, const LogFiles& names, KeptBackup& kept);
