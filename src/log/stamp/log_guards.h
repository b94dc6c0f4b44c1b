#pragma once

#include <sys/stat.h>

#include "log/stamp/log_files.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// Refuses a rewrite of the caller log that would harm more than the log,
/// before anything is written. `log_path` is the log's name in the board,
/// `names` its files (FindLogFiles) and `facts` what the open log says of
/// itself. Fails with error 5:
/// - run as root, at kSiteStampPlantedLink, when a symbolic link on the way
///   to the log could have been planted by another user (the rewrite would
///   replace whatever file that user chose), or when the path no longer
///   leads to the file that `facts` describe;
/// - at kSiteStampSeveralNames, when the log has a name besides its own and
///   the backup of a cut rewrite: the other names would keep the old log;
/// - at kSiteStampReadOnly, when the running user may not write the log
///   itself (for root: a log with no write bit at all), as a read-only file
///   on a DOS disk could not be rewritten. An error of the write check
///   itself (a read-only disk, say) gives its own number there.
/// A log that is not a plain file is left to the rewrite to refuse.
[[nodiscard]] Status CheckLogMayBeRewritten(FileSystem& files, const char* log_path,
                                            const LogFiles& names, const struct stat& facts);
