/*
 * Checks how paths written for DOS are turned into host paths, against real folder trees made
 * afresh for each case. A table gives the tree, the path, the mapped drives and the expected
 * outcome; one test builds each tree, resolves the path from inside the board folder and compares
 * the result. A second test covers the reading of the board folder and the drive variables from
 * the environment. Both work with the canonical form of the temporary folder, because paths are
 * compared as plain text.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/board_dir.h"
#include "support/faulty_file_system.h"

namespace {

// Every tree has the board in dos/SF, as an emulator that mounts dos as C:
// would see it in C:\SF. A name ending in "/" is a folder; "@" at the start
// of a path stands for the tree's root.
struct PathCase {
  const char* Name;
  // Folders above an entry are made along with it, so "dos/SF/a/b/" alone also makes the board
  // folder. Every tree needs dos/SF in some form, as the test moves into it.
  std::vector<std::string> Tree;
  std::string Path;
  // The letters must be upper case, since they index the drive array directly. A folder that holds
  // dos/SF makes its letter the board's drive, as {'C', "dos"} does.
  std::vector<std::pair<char, std::string>> Drives;  // letter and folder from the root
  // Compared only when the path resolves. In cases that expect an error, this and HostPath are
  // mere fillers.
  PathTarget Target;
  // The result is compared as text, not by the file it leads to. "../bull/x.txt" therefore stays
  // relative where no drive is mapped, while a path on a known drive comes out absolute, with its
  // ".." already worked in.
  std::string HostPath;  // for File; relative ones from the board folder
  // The default 0 is the number of a success, so only failing cases spell out this field and the
  // next.
  int ErrorNumber = 0;
  std::string Problem = "";
};

const std::string kDriveC = "Drive C: not Found!! Set CALLSUMS_DRIVE_C to its Folder.";
const std::string kBoardDrive =
    "Board's Drive not Found!! Set CALLSUMS_DRIVE_<its Letter> to its Folder.";

// Some cases rest on how the board folder is matched. C:\SF\..\..\..\x takes SF as the board's own
// folder, which makes dos the drive's root; the first ".." goes up to dos, the other two stay
// there, and the result is @dos/x. C:\DOS\SF\x matches two folders, the longest match being tried
// first. C:\SF fails, because the last part is the file's name and is never matched as a folder.
const PathCase kCases[] = {
    // Folders and letter case.
    {"backslashes", {"dos/SF/BULLETS/"}, "BULLETS\\STATS.BBS", {}, PathTarget::File,
     "BULLETS/STATS.BBS"},
    {"both separators mixed", {"dos/SF/a/b/"}, "a/b\\c.txt", {}, PathTarget::File, "a/b/c.txt"},
    {"a folder in lower case on the host", {"dos/SF/bullets/"}, "BULLETS\\STATS.BBS", {},
     PathTarget::File, "bullets/STATS.BBS"},
    {"a folder in upper case on the host", {"dos/SF/BULLETS/"}, "bullets\\stats.bbs", {},
     PathTarget::File, "BULLETS/stats.bbs"},
    {"an old bulletin in another case is the one replaced", {"dos/SF/Bull/Stats.Bbs"},
     "BULL\\STATS.BBS", {}, PathTarget::File, "Bull/Stats.Bbs"},
    {"..\\ to a folder beside the board", {"dos/SF/", "dos/bull/"}, "..\\BULL\\x.txt", {},
     PathTarget::File, "../bull/x.txt"},
    {"the exact spelling among several", {"dos/SF/Bull/", "dos/SF/BULL/", "dos/SF/bull/"},
     "BULL\\x", {}, PathTarget::File, "BULL/x"},
    {"several other spellings: the one given", {"dos/SF/Bull/", "dos/SF/bull/"}, "BULL\\x", {},
     PathTarget::File, "BULL/x"},
    // A name of code page 437 letters (as a UTF-8 callsums.cfg gives them)
    // and a folder made on this host, whose name is UTF-8.
    {"a code page 437 name found in its UTF-8 spelling", {"dos/SF/caf\xC3\xA9/"},
     "caf\x82\\x.txt", {}, PathTarget::File, "caf\xC3\xA9/x.txt"},
    {"and in another letter case", {"dos/SF/Caf\xC3\xA9/"}, "CAF\x82\\x.txt", {},
     PathTarget::File, "Caf\xC3\xA9/x.txt"},
    {"the code page 437 spelling first", {"dos/SF/caf\x82", "dos/SF/caf\xC3\xA9"}, "caf\x82",
     {}, PathTarget::File, "caf\x82"},
    {"a new file gets the code page 437 spelling", {"dos/SF/"}, "caf\x82.txt", {},
     PathTarget::File, "caf\x82.txt"},
    {"nothing is looked for below a missing folder", {"dos/SF/"}, "NOPE\\STATS.BBS", {},
     PathTarget::File, "NOPE/STATS.BBS"},
    // Drives.
    {"a mapped drive", {"dos/SF/", "host/e/BBS/"}, "E:\\bbs\\stats.bbs", {{'E', "host/e"}},
     PathTarget::File, "@host/e/BBS/stats.bbs"},
    {"a mapped drive in lower case", {"dos/SF/", "host/e/"}, "e:\\stats.bbs", {{'E', "host/e"}},
     PathTarget::File, "@host/e/stats.bbs"},
    {"the drive found from the board folder", {"dos/SF/bullets/"}, "C:\\SF\\BULLETS\\STATS.BBS",
     {}, PathTarget::File, "@dos/SF/bullets/STATS.BBS"},
    {"the board folder matched in any case", {"dos/SF/"}, "c:\\sf\\stats.bbs", {},
     PathTarget::File, "@dos/SF/stats.bbs"},
    {"the board folder, not another spelling beside it", {"dos/SF/", "dos/sf/"},
     "C:\\sf\\x", {}, PathTarget::File, "@dos/SF/x"},
    {"two folders matched with the board folder's last two", {"dos/SF/"}, "C:\\DOS\\SF\\x",
     {}, PathTarget::File, "@dos/SF/x"},
    {"a mapping wins over the board folder", {"dos/SF/", "host/c/SF/"}, "C:\\SF\\X",
     {{'C', "host/c"}}, PathTarget::File, "@host/c/SF/X"},
    {"an unmapped drive", {"dos/SF/"}, "C:\\OTHER\\STATS.BBS", {}, PathTarget::File, "",
     3, kDriveC},
    {"an unmapped drive whose file only is named like the board", {"dos/SF/"}, "C:\\SF", {},
     PathTarget::File, "", 3, kDriveC},
    {"another drive's mapping does not serve", {"dos/SF/"}, "C:\\X", {{'D', "host"}},
     PathTarget::File, "", 3, kDriveC},
    {"nor does the board folder once the board's drive is mapped", {"dos/SF/"},
     "C:\\SF\\X", {{'D', "dos"}}, PathTarget::File, "", 3, kDriveC},
    {"\\ on the board's drive, found from the board folder", {"dos/SF/"}, "\\SF\\STATS.BBS", {},
     PathTarget::File, "@dos/SF/STATS.BBS"},
    {"\\ on the mapped drive holding the board", {"dos/SF/", "dos/BULL/"}, "\\bull\\x",
     {{'D', "host"}, {'C', "dos"}}, PathTarget::File, "@dos/BULL/x"},
    {"\\ with the board's drive unknown", {"dos/SF/"}, "\\BULL\\X", {}, PathTarget::File, "", 3,
     kBoardDrive},
    {"a drive's current folder is the board's on its drive", {"dos/SF/"}, "C:STATS.BBS",
     {{'C', "dos"}}, PathTarget::File, "@dos/SF/STATS.BBS"},
    {"and the root on another drive", {"dos/SF/", "host/"}, "D:STATS.BBS", {{'D', "host"}},
     PathTarget::File, "@host/STATS.BBS"},
    // Devices.
    {"NUL", {"dos/SF/"}, "NUL", {}, PathTarget::Discard, kNullDevice},
    {"nul with an extension in a folder", {"dos/SF/"}, "C:\\SF\\nul.bbs", {},
     PathTarget::Discard, kNullDevice},
    {"CON", {"dos/SF/"}, "CON", {}, PathTarget::StandardOutput, ""},
    {"Con with an extension", {"dos/SF/"}, "Con.Ans", {}, PathTarget::StandardOutput, ""},
    {"PRN", {"dos/SF/"}, "PRN", {}, PathTarget::File, "", 152, "Device PRN not Ready!!"},
    {"lpt1 with an extension", {"dos/SF/"}, "BULL\\lpt1.txt", {}, PathTarget::File, "", 152,
     "Device LPT1 not Ready!!"},
    {"COM4:", {"dos/SF/"}, "COM4:", {}, PathTarget::File, "", 152, "Device COM4 not Ready!!"},
    {"AUX", {"dos/SF/"}, "aux", {}, PathTarget::File, "", 152, "Device AUX not Ready!!"},
    {"COM5 is no device", {"dos/SF/"}, "COM5", {}, PathTarget::File, "COM5"},
    {"a name that only begins like one", {"dos/SF/"}, "NULL.BBS", {}, PathTarget::File,
     "NULL.BBS"},
    // Blanks, and paths of this host.
    {"trailing blanks", {"dos/SF/"}, "stats.ans   ", {}, PathTarget::File, "stats.ans"},
    {"leading blanks kept", {"dos/SF/"}, " stats.ans", {}, PathTarget::File, " stats.ans"},
    {"blanks alone", {"dos/SF/"}, "   ", {}, PathTarget::StandardOutput, ""},
    {"empty", {"dos/SF/"}, "", {}, PathTarget::StandardOutput, ""},
    {"a plain relative path", {"dos/SF/"}, "stats.ans", {}, PathTarget::File, "stats.ans"},
    // ".." and trailing dots, as DOS reads them.
    {"..\\ at a drive's root stays there", {"dos/SF/", "host/c/"}, "C:\\..\\..\\x.txt",
     {{'C', "host/c"}}, PathTarget::File, "@host/c/x.txt"},
    {"..\\ inside a drive goes up", {"dos/SF/", "host/c/BULL/"}, "C:\\BULL\\..\\BULL\\.\\x.txt",
     {{'C', "host/c"}}, PathTarget::File, "@host/c/BULL/x.txt"},
    {"..\\ at the root of a drive found from the board", {"dos/SF/"}, "C:\\SF\\..\\..\\..\\x",
     {}, PathTarget::File, "@dos/x"},
    {"..\\ from \\ stays at the board drive's root", {"dos/SF/"}, "\\..\\SF\\x", {},
     PathTarget::File, "@dos/SF/x"},
    {"..\\ from the board folder on a mapped drive", {"dos/SF/"}, "..\\..\\..\\x",
     {{'C', "dos"}}, PathTarget::File, "@dos/x"},
    {"a drive's current folder with ..", {"dos/SF/"}, "C:..\\..\\x", {{'C', "dos"}},
     PathTarget::File, "@dos/x"},
    {"a trailing dot dropped", {"dos/SF/"}, "STATS.", {}, PathTarget::File, "STATS"},
    {"trailing dots of a folder dropped", {"dos/SF/BULLETS/"}, "BULLETS.\\S.TXT", {},
     PathTarget::File, "BULLETS/S.TXT"},
    {"and of a folder found in another case", {"dos/SF/bullets/"}, "BULLETS..\\S.TXT", {},
     PathTarget::File, "bullets/S.TXT"},
    {"and below a missing folder", {"dos/SF/"}, "NOPE.\\S.", {}, PathTarget::File, "NOPE/S"},
    {"a name the host has with its dots", {"dos/SF/STATS."}, "STATS.", {}, PathTarget::File,
     "STATS."},
    {"NUL. is still NUL", {"dos/SF/"}, "NUL.", {}, PathTarget::Discard, kNullDevice},
    {"a plain host path", {"dos/SF/", "www/"}, "@www/stats.txt", {}, PathTarget::File,
     "@www/stats.txt"},
    {"a host path in another case", {"dos/SF/", "www/Stats.txt"}, "@WWW/STATS.TXT", {},
     PathTarget::File, "@www/Stats.txt"},
};

// Serves both the input and the expected path: "@dos/x" becomes the root followed by "/dos/x". An
// input written so begins with "/" and is thus read as a path of this host, not of the board's
// drive.
std::string Expand(const std::string& text, const std::string& root) {
  return text.starts_with('@') ? root + "/" + text.substr(1) : text;
}

TEST(ResolveDosPath, FindsEachBulletinOnTheHost) {
  for (const PathCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    // A new tree for each case, because a leftover folder in another letter case could change
    // which entry is found.
    BoardDir dir;
    // Links are resolved first, so the board folder, the mapped folders and the expected paths
    // share one spelling of the root.
    const std::string root = std::filesystem::canonical(dir.Path).string();
    for (const std::string& entry : c.Tree) {
      if (entry.ends_with('/')) {
        std::filesystem::create_directories(root + "/" + entry);
      } else {
        std::filesystem::create_directories(
            std::filesystem::path(root + "/" + entry).parent_path());
        // The contents do not matter; the file only has to exist, so that its spelling is the one
        // found.
        WriteFileBytes(root + "/" + entry, "old bulletin");
      }
    }
    DosDrives drives;
    drives.BoardFolder = root + "/dos/SF";
    for (const auto& [letter, folder] : c.Drives) {
      // 'E' goes to index 4. The letters not listed stay empty, which means unmapped.
      drives.Folders[static_cast<size_t>(letter - 'A')] = root + "/" + folder;
    }
    // A relative path is looked up from the current directory, which has to be the folder that
    // BoardFolder names.
    InDirectory in_board(drives.BoardFolder);
    FaultyFileSystem files;
    HostPath host;
    // Shows that the old contents are cleared: CON and the empty path must end with an empty Path.
    host.Path = "left from before";
    // The site has no effect on the outcome. It must come back unchanged with a failure, and be 0
    // after a success.
    const Status status = ResolveDosPath(files, drives, Expand(c.Path, root), 0x00040005, host);
    EXPECT_EQ(status.ErrorNumber, c.ErrorNumber);
    // Checked for successes too, where it must be empty.
    EXPECT_EQ(host.Problem, c.Problem);
    if (status.Ok()) {
      EXPECT_EQ(status.Site, 0u);
      EXPECT_EQ(host.Target, c.Target);
      EXPECT_EQ(host.Path, Expand(c.HostPath, root));
    } else {
      EXPECT_EQ(status.Site, 0x00040005u);
    }
    // It only looks.
    for (const FileCall& call : files.Calls) {
      // StatLink is the only call allowed, so nothing is opened, made or changed through `files`.
      // The search for other letter cases lists folders with opendir directly and does not appear
      // among these calls.
      EXPECT_EQ(call.Kind, FileCallKind::StatLink) << call.Path;
    }
  }
}

TEST(DrivesOfThisRun, TakesTheBoardFolderAndTheDriveVariables) {
  BoardDir dir;
  const std::string root = std::filesystem::canonical(dir.Path).string();
  std::filesystem::create_directories(root + "/dos/SF");
  InDirectory in_board(root + "/dos/SF");
  // The ".." is there on purpose: it must be resolved away, giving the dos folder in the same form
  // as the board folder.
  setenv("CALLSUMS_DRIVE_C", (root + "/dos/SF/..").c_str(), 1);
  // A folder that does not exist cannot be resolved, so the value is kept as it was given.
  setenv("CALLSUMS_DRIVE_Z", "/no/such/folder", 1);
  // An empty value counts as unset and leaves the folder of Y empty.
  setenv("CALLSUMS_DRIVE_Y", "", 1);
  const DosDrives drives = DrivesOfThisRun();
  // Removed as soon as the drives are read, since the environment belongs to the whole process and
  // later tests would see them.
  unsetenv("CALLSUMS_DRIVE_C");
  unsetenv("CALLSUMS_DRIVE_Z");
  unsetenv("CALLSUMS_DRIVE_Y");
  EXPECT_EQ(drives.BoardFolder, root + "/dos/SF");
  // All 26 letters are compared, so the test also expects the environment it starts in to set no
  // other drive variable.
  std::array<std::string, kDriveCount> expected;
  expected['C' - 'A'] = root + "/dos";  // as the board folder is written
  expected['Z' - 'A'] = "/no/such/folder";
  EXPECT_EQ(drives.Folders, expected);
}

}  // namespace
