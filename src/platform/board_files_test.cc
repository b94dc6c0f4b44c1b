/*
 * Tests the lookup of a board file's name and the opening of a board file, each from a table of
 * cases run in a fresh temporary board. The opening cases lay out files, then change them through
 * a hook of the fake file system, between the walk and the open. That makes a race happen at the
 * same point on every run. Each case checks the error, the planted-link flag and, where the open
 * succeeds, the bytes read.
 */
#include "platform/board_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/board_dir.h"
#include "support/faulty_file_system.h"

namespace {

struct LookupCase {
  const char* Name;
  std::vector<std::string> Files;
  std::string Expected;
};

// Two other spellings give no single answer, so the lookup returns callsums.cfg although no such
// file exists in that case.
const LookupCase kLookups[] = {
    {"the exact name", {"callsums.cfg", "CALLSUMS.CFG"}, "callsums.cfg"},
    {"the one other spelling", {"CallSums.Cfg"}, "CallSums.Cfg"},
    {"several other spellings: the name itself", {"CallSums.CFG", "callsums.Cfg"},
     "callsums.cfg"},
    {"none", {"other.cfg"}, "callsums.cfg"},
};

TEST(FindBoardFile, TakesTheExactNameOrTheOneOtherSpelling) {
  for (const LookupCase& lookup : kLookups) {
    BoardDir dir;
    for (const std::string& name : lookup.Files) dir.Write(name, "x");
    InDirectory in_board(dir.Path);
    EXPECT_EQ(FindBoardFile(kConfigFileName), lookup.Expected) << lookup.Name;
  }
}

// What OpenBoardFile gives for a board laid by `Lay`, with `Swap` run just
// before the file is opened, after the walk to it.
struct OpenCase {
  const char* Name;
  std::function<void(const BoardDir&)> Lay;
  std::function<void(const BoardDir&)> Swap;
  std::string Read;  // the bytes read through the descriptor, or empty
  int Error;         // the negative errno, or 0
  bool Planted;
};

std::string ReadAll(int fd) {
  char bytes[64];
  // One read is enough: the longest text laid by these cases has 14 bytes. A failed read gives an
  // empty string, as an empty file does.
  const ssize_t got = read(fd, bytes, sizeof bytes);
  return got > 0 ? std::string(bytes, static_cast<size_t>(got)) : "";
}

TEST(OpenBoardFile, OpensOnlyWhatTheWalkFound) {
  namespace fs = std::filesystem;
  const auto log = [](const BoardDir& d) { d.Write("callers.log", "the log\r\n"); };
  // Laid while the log still exists, so the two are distinct files; one created after the log was
  // removed might be given the same inode number.
  const auto other = [](const BoardDir& d) { d.Write("other.log", "another file\r\n"); };
  const auto nothing = [](const BoardDir&) {};
  const OpenCase cases[] = {
      {"a plain file", log, nothing, "the log\r\n", 0, false},
      {"one missing", nothing, nothing, "", -ENOENT, false},
      {"a link to a missing folder", [](const BoardDir& d) {
         // The link itself exists, but its target's folder does not: this counts as missing, not
         // as planted.
         fs::create_symlink("gone/callers.log", d.PathOf("callers.log"));
       }, nothing, "", -ENOENT, false},
      // The board folder is only its owner's: the link is followed.
      {"the owner's link to another file", [&](const BoardDir& d) {
         other(d);
         fs::create_symlink("other.log", d.PathOf("callers.log"));
       }, nothing, "another file\r\n", 0, false},
      {"swapped for a link after the walk", [&](const BoardDir& d) { log(d), other(d); },
       [](const BoardDir& d) {
         // The log is kept under another name, so the refusal comes from the link now at its
         // place.
         fs::rename(d.PathOf("callers.log"), d.PathOf("moved.log"));
         fs::create_symlink("other.log", d.PathOf("callers.log"));
       }, "", -EACCES, true},
      {"swapped for another file after the walk", [&](const BoardDir& d) { log(d), other(d); },
       [](const BoardDir& d) { fs::rename(d.PathOf("other.log"), d.PathOf("callers.log")); },
       "", -EACCES, true},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    c.Lay(dir);
    FaultyFileSystem files;
    // Runs at every Open call, so these cases rely on there being one: a second rename of
    // other.log would throw, the file being gone by then.
    files.BeforeEachCall = [&](const FileCall& call) {
      if (call.Kind == FileCallKind::Open) c.Swap(dir);
    };
    OpenedPath end;
    const int fd = OpenBoardFile(files, dir.PathOf("callers.log"), O_RDONLY, end);
    EXPECT_EQ(end.PlantedLink, c.Planted);
    // A descriptor's number can't be foretold, so success is compared as 0.
    EXPECT_EQ(fd < 0 ? fd : 0, c.Error) << files.CallList();
    if (fd >= 0) {
      EXPECT_EQ(ReadAll(fd), c.Read);
      close(fd);
    }
    // Needed after errors as well, since a missing or swapped file leaves the walk's folder open.
    CloseOpenedPath(files, end);
  }
}

}  // namespace
