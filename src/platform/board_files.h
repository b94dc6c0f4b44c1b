#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/path_walk.h"

// The board's fixed file names, in the current directory.
constexpr char kConfigFileName[] = "callsums.cfg";
constexpr char kCallerLogName[] = "callers.log";
constexpr char kCallerBackupName[] = "callers.bak";

/// The name to use for a fixed board file, as on the DOS disk the board was
/// made for: `name` itself when it exists, otherwise the one entry of the
/// current directory whose name differs from it only in letter case. With
/// none or several such entries, `name` itself.
std::string FindBoardFile(std::string_view name);

/// The board folder: the current directory, absolute, or empty where it has
/// none (deleted, say).
std::string CurrentFolder();

/// Opens the board file at `path` (a name in the board folder, or a path
/// from it) with `flags` as root may reach it: walked folder by folder from
/// the board folder's descriptor (OpenPathEnd, links judged when run as
/// root), then its last part opened in the folder the walk ended in without
/// following a link, and checked to be the file the walk found (OpenCheckedAt).
/// Returns the descriptor, `end` holding that folder's descriptor and the
/// file's struct stat, for the caller to close (CloseOpenedPath). Otherwise a
/// negative errno, that of the walk or of the open (-ENOENT where the file
/// or a folder on the way is missing), or -EACCES with `end.PlantedLink`
/// set where a link on the way could have been planted for root
/// (OpenPathEnd), or where the name led elsewhere at the open than in the
/// walk. A file of several names is for the caller to judge
/// (SeveralNamesForRoot).
int OpenBoardFile(FileSystem& files, std::string_view path, int flags, OpenedPath& end);

/// True when, run as root, the file that `end` found may be another user's
/// second name for a file that user could not read: a plain file with
/// several names (hard links) in a folder that a user other than root may
/// change. The kernel's fs.protected_hardlinks stops such names where it is
/// set; this holds where it is not. `names_left_out` are names of it known
/// to be the program's own (the log's backup of a cut swap).
bool SeveralNamesForRoot(const OpenedPath& end, nlink_t names_left_out = 0);

/// OpenBoardFile for reading a file whose folder is needed no further: the
/// descriptor, or a negative errno (-EISDIR for a folder, which is not
/// opened). Sets `refused` where root may not read it: a link on the way
/// planted for root, or several names (SeveralNamesForRoot).
int OpenBoardFileToRead(FileSystem& files, std::string_view path, bool& refused);

/// Opens `name` in `folder` with `flags` and O_NOFOLLOW, and checks with
/// fstat that it is the file `checked` describes (a StatAt of the name, or
/// the walk's struct stat): a name that another user swapped for a link or for
/// another file in between is refused. Returns the descriptor, or a negative
/// errno: -ELOOP where the name is now a link or another file.
int OpenCheckedAt(FileSystem& files, int folder, const char* name, int flags,
                  const struct stat& checked);
