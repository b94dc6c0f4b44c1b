#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

/// The files of the log's rewrite, all in one folder so that the new log can
/// be renamed over the old one.
struct LogFiles {
  std::string Log;        // the file rewritten: the caller log, or what its link points to
  std::string Folder;     // the folder holding all three, synced after the swap
  std::string Temporary;  // the new log while it is written
  std::string Backup;     // a second name of the old log during the swap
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

/// `name` with its extension replaced by `extension`, in the letter case of
/// the old extension ("CALLERS.LOG" gives "CALLERS.BAK"). Never `name` itself.
std::string SiblingName(std::string_view name, std::string_view extension);
