#pragma once

#include "log/stamp/log_files.h"
#include "platform/file_system.h"

/// On a stamped log: deletes the temporary and backup files that a stopped
/// rewrite left beside it, each only once it is sure that the log holds all
/// of it (the temporary file its first bytes, the old log, as its copy
/// writes it, all the bytes after the stamp line) and the log and its folder are on disk. A leftover
/// that holds anything else is the sysop's to look at and stays. Failures
/// are dropped: the leftovers then stay too.
void ClearLeftovers(FileSystem& files, const LogFiles& names);
