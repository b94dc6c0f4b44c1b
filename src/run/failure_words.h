#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

/// The board files as the run used them, so that a failure can name its file.
struct RunFileNames {
  std::string Config;  // callsums.cfg as found
  std::string Log;     // callers.log as found
  std::string PlainBulletin;
  std::string AnsiBulletin;
  std::string WebPage;  // --html
  std::string Json;     // --json
  std::string LockHolder;  // who held the board for the whole wait, where /proc showed it
  std::string Clash = {};  // the file an output would have been written over ("the caller log callers.log")
};

/// One line, LF ended, that says what failed in words: the operation, the
/// file as the run used it and the system's own reason, as in
/// "callsums: cannot create nofolder/stats.txt: No such file or directory".
/// The log's temporary and backup names are found through `files` as the
/// stamp finds them. A site without words of its own is named by its code.
std::string DescribeFailure(const Status& failure, const RunFileNames& names, FileSystem& files);
