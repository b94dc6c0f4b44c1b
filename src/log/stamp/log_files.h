#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

/// The files of the log's rewrite, all in one folder so that the new log can
/// be renamed over the old one. The paths are for words; the files are
/// opened, made, linked, renamed and removed by their names in `FolderFd`,
/// the folder the walk to the log ended in, whatever is swapped on the way.
struct LogFiles {
  std::string Log;        // the file rewritten: the caller log, or what its link points to
  std::string Folder;     // the folder holding all three, synced after the swap
  std::string Temporary;  // the new log while it is written
  std::string Backup;     // a second name of the old log during the swap
  int FolderFd = -1;      // a place-only descriptor (O_PATH) of that folder (OpenLogFiles)
  std::string LogName;    // the three in FolderFd
  std::string TemporaryName;
  std::string BackupName;
};

/// The endings of the helper files beside a log reached through a link.
constexpr std::string_view kLinkedTemporarySuffix = ".callsums-tmp";
constexpr std::string_view kLinkedBackupSuffix = ".callsums-bak";

/// Follows `log_path` through any symbolic links to the file itself and names
/// its temporary and backup files beside it: the log's name with its
/// extension "tmp" and "bak" in the board folder, or its whole name with the
/// endings above beside a linked log. A missing log is no failure here:
/// opening it tells.
[[nodiscard]] Status FindLogFiles(FileSystem& files, std::string_view log_path, LogFiles& names);

/// As FindLogFiles, the log walked to folder by folder (OpenBoardFile, links
/// judged as root) and opened for reading there: `log_fd` is its descriptor,
/// checked to be the file the walk found, or the negative errno of why it
/// could not be opened (-ENOENT for a missing log, or a missing folder on
/// the way; -EISDIR for a folder). `names.FolderFd` is then open, or -1 with
/// a failure. Fails with error 5 at kSiteStampPlantedLink, whether the log
/// is stamped or not, where run as root a link on the way could have been
/// planted by another user, or the name led elsewhere at the open than in
/// the walk; at kSiteStampLinkLook where a step of the walk fails otherwise.
[[nodiscard]] Status OpenLogFiles(FileSystem& files, std::string_view log_path, LogFiles& names,
                                  int& log_fd);

/// Closes the folder of `names`; nothing where it is not open.
void CloseLogFolder(FileSystem& files, LogFiles& names);

/// `name` with its extension replaced by `extension`, in the letter case of
/// the old extension ("CALLERS.LOG" gives "CALLERS.BAK"). Never `name` itself.
std::string SiblingName(std::string_view name, std::string_view extension);
