#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

/// Where a path leads once every symbolic link on the way is followed.
struct PathEnd {
  std::string Folder;  // the folder holding it, links followed; "." for the current one
  std::string Name;    // its last part: the name a new file would be made under
  bool Found = false;  // it exists, and `Facts` hold what lstat says of it
  struct stat Facts {};
  /// A symbolic link on the way (a folder or the file itself) that a user
  /// other than root could have planted: root does not own it, or such a
  /// user may change the folder it sits in.
  bool PlantedLink = false;
  /// The errno of a lookup that failed on the way for another reason than a
  /// path that cannot be followed (a missing name, a loop), or 0.
  int Error = 0;
};

/// Follows `path` through every symbolic link on the way, folders included,
/// as the operating system would. A step that cannot be taken ends the walk
/// there; a path that cannot be followed is for the operation that follows
/// to report.
PathEnd FollowPath(FileSystem& files, std::string_view path);

/// The path of what `end` names.
std::string PathOf(const PathEnd& end);

/// True when a user other than root may change the folder at `folder` (it
/// is not root's, or a group other than root's or everyone may write it), as
/// log rotation tools judge a folder too open to work in as root. Sets
/// `error` to the errno when the folder cannot be looked up.
bool OthersMayChangeFolder(FileSystem& files, const std::string& folder, int& error);

/// A path walked folder by folder through descriptors: the folder that
/// holds its end stays open, so that the file is made, renamed and removed
/// in that very folder whatever is swapped on the way meanwhile.
struct OpenedPath {
  int Folder = -1;         // a place-only descriptor (O_PATH) of that folder, or -1
  std::string FolderPath;  // the folder as walked, links followed, for words
  std::string Name;        // the last part, in `Folder`
  bool Found = false;      // the name is there, and `Facts` hold what it is
  struct stat Facts {};
  struct stat FolderFacts {};
  /// Set when judging links: a link on the way that a user other than root
  /// could have planted (see PathEnd); the walk stops at it.
  bool PlantedLink = false;
  bool LinkFollowed = false;  // a symbolic link on the way was followed
};

/// Walks `path` from the current folder (or from / for an absolute one):
/// each part is opened in the folder before it without following a link
/// (openat2 with RESOLVE_NO_SYMLINKS where the kernel has it), and a link
/// is read through its own descriptor and followed from the folder it sits
/// in. With `judge_links`, each link is judged against the struct stat of that
/// folder's descriptor before it is followed. Returns 0, or the negative
/// errno of the step that failed (-ENOENT for a missing folder on the way,
/// -ENOTDIR, -ELOOP); a missing last part is no failure.
int OpenPathEnd(FileSystem& files, std::string_view path, bool judge_links, OpenedPath& end);

/// Closes the folder of `end`.
void CloseOpenedPath(FileSystem& files, OpenedPath& end);

/// The failure at `site` of an OpenPathEnd that gave `result`: -ENOENT there
/// is always a folder on the way that is missing, and so error 3 however the
/// path reached it, through a link included, as for a missing folder named
/// in the path itself.
Status WalkFailure(int result, uint32_t site);

/// True when a user other than root may change a folder with this struct stat.
bool OthersMayChange(const struct stat& folder);

/// True when the program runs as root, whom permission bits do not stop.
bool RunningAsRoot();
