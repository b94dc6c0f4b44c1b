#pragma once

#include <sys/stat.h>

#include "log/stamp/log_files.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// Refuses a rewrite of the caller log that would harm more than the log,
/// before anything is written. `names` are its files, open in their folder
/// (OpenLogFiles, which refuses a link planted for root), and `st` what
/// the open log says of itself. Fails with error 5:
/// - at kSiteStampSeveralNames, when the log has a name besides its own and
///   the backup of a cut rewrite: the other names would keep the old log;
/// - at kSiteStampReadOnly, when the running user may not write the log
///   itself (for root: a log with no write bit at all), as a read-only file
///   on a DOS disk could not be rewritten. An error of the write check
///   itself (a read-only disk, say) gives its own number there.
/// - at kSiteStampOwnerLost, when the new log could not keep the owner and
///   group (the runner is neither root nor the owner, or not in the group)
///   and a user who may write the log now could not write the new one: the
///   old owner may write it and the group may not, or the owner is no member
///   of the group;
/// - at kSiteStampFolderRights, when the folder cannot be opened (for its
///   sync), or the runner may not make, rename and remove files in it.
/// A log that is not a plain file is left to the rewrite to refuse.
/// The owner and group that the new log is given: the old log's where the
/// runner may give them, else -1 for "the runner's own".
void OwnerToKeep(const struct stat& st, uid_t& owner, gid_t& group);

[[nodiscard]] Status CheckLogMayBeRewritten(FileSystem& files, const LogFiles& names,
                                            const struct stat& st);
