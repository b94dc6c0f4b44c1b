#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "log/stamp/log_files.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// What a follow-up on a kept backup did.
enum class KeptBackup {
  None,         // no backup, or one that the log holds whole
  CarriedOver,  // what the log lacked is carried over and the backup deleted
  NoNote,       // kept: what the log lacks cannot be told
};

/// Carries over into the stamped log `names.Log` what the backup holds from
/// `from` on (its xattr, kCarriedNote), as the swap would have: whole lines,
/// between whole lines of the log, room made first. Both are opened by name
/// in `names.FolderFd` without following a link, the backup checked to be
/// the file `backup` describes (error 5 where it is not). Sets `added` when
/// there was any. Failures leave the backup and its xattr.
[[nodiscard]] Status CarryOverKeptBackup(FileSystem& files, const LogFiles& names, uint64_t from,
                                         const struct stat& backup, bool& added);
