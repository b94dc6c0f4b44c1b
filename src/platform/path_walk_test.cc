/*
 * Lays small trees of folders, files and symbolic links in a board directory and checks where a
 * path through them ends. Each table row is walked twice, by FollowPath, which works on path text,
 * and by OpenPathEnd, which holds folders by descriptor, and both are checked against that row.
 * Planted links are checked only as root, since the judgement compares owners and groups with 0. A
 * last test turns the result of a walk into the status that is reported.
 */
#include "platform/path_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/board_dir.h"
#include "support/other_runs.h"

namespace {

namespace fs = std::filesystem;

struct WalkCase {
  const char* Name;
  // Runs before the walk, on a board directory made for this case alone.
  std::function<void(const BoardDir&)> Lay;
  const char* Path;    // within the board directory
  const char* End;     // what it names, within the board directory
  bool Found;
  bool PlantedLink;
};

// The walk through descriptors ends in the same folder, held open, at the
// same name; it stops at a link judged planted, and fails where a folder on
// the way is missing or a link cannot be followed.
void ExpectOpenedWalk(const WalkCase& c, const BoardDir& dir) {
  // Also passed as `judge_links`: for another user the test's own links, not being root's, would
  // each stop the walk as planted.
  const bool as_root = geteuid() == 0;
  OpenedPath opened;
  const int result = OpenPathEnd(RealFileSystem(), dir.PathOf(c.Path), as_root, opened);
  const fs::path end = dir.PathOf(c.End);
  struct stat folder {};
  struct stat end_facts {};
  // stat follows links and "..", so for "real/deep/../file" this gives the struct stat of "real".
  const bool folder_there = stat(end.parent_path().c_str(), &folder) == 0;
  // lstat, because a link to itself has a folder that exists and yet no end that can be reached.
  const bool end_is_link = lstat(end.c_str(), &end_facts) == 0 && S_ISLNK(end_facts.st_mode);
  // The walk stops at the link with result 0, before reaching `End`, so its name and folder are
  // not compared.
  if (as_root && c.PlantedLink) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(opened.PlantedLink);
  } else if (folder_there && !end_is_link) {
    ASSERT_EQ(result, 0);
    EXPECT_FALSE(opened.PlantedLink);
    EXPECT_EQ(opened.Name, end.filename().string());
    EXPECT_EQ(opened.Found, c.Found);
    struct stat held {};
    ASSERT_EQ(fstat(opened.Folder, &held), 0);
    // Compared as files rather than as text, since FolderPath may keep a ".." that names the same
    // folder another way.
    EXPECT_TRUE(SameFile(held, folder)) << opened.FolderPath;
  } else {
    // A missing folder gives -ENOENT, as parts are still left after it; a link to itself gives
    // -ELOOP at the 41st hop, one past the limit of 40.
    EXPECT_LT(result, 0);
  }
  CloseOpenedPath(RealFileSystem(), opened);
  EXPECT_EQ(opened.Folder, -1);
}

void ExpectWalk(const WalkCase& c) {
  SCOPED_TRACE(c.Name);
  BoardDir dir;
  c.Lay(dir);
  const PathEnd end = FollowPath(RealFileSystem(), dir.PathOf(c.Path));
  // Compared as text, so `End` must keep any ".." a link brought in, and no link may lie on the
  // way to the board directory itself.
  EXPECT_EQ(PathOf(end), dir.PathOf(c.End));
  EXPECT_EQ(end.Found, c.Found);
  // Judged for root: to root, every link of another user's counts.
  if (geteuid() == 0) {
    EXPECT_EQ(end.PlantedLink, c.PlantedLink);
  }
  ExpectOpenedWalk(c, dir);
}

void Folders(const BoardDir& dir) {
  fs::create_directories(dir.PathOf("real/deep"));
  dir.Write("real/file", "x");
  dir.Write("real/deep/file", "x");
}

TEST(FollowPath, FollowsEveryLinkOnTheWay) {
  const WalkCase cases[] = {
      {"a plain file", Folders, "real/file", "real/file", true, false},
      {"a file not there yet", Folders, "real/new", "real/new", false, false},
      {"a folder on the way not there", Folders, "gone/new", "gone/new", false, false},
      {"a link to a file",
       [](const BoardDir& d) {
         Folders(d);
         fs::create_symlink("real/file", d.PathOf("link"));
       },
       "link", "real/file", true, false},
      {"a chain of links, the second one upward",
       [](const BoardDir& d) {
         Folders(d);
         fs::create_symlink("real/deep/hop", d.PathOf("link"));
         // Read from the folder the link sits in: "link" leads to "real/deep/hop", whose "../file"
         // then gives "real/deep/../file", the file in "real".
         fs::create_symlink("../file", d.PathOf("real/deep/hop"));
       },
       "link", "real/deep/../file", true, false},
      {"a link to a folder on the way",
       [](const BoardDir& d) {
         Folders(d);
         fs::create_symlink("real/deep", d.PathOf("text"));
       },
       "text/file", "real/deep/file", true, false},
      {"an absolute link",
       [](const BoardDir& d) {
         Folders(d);
         // An absolute target sends the walk back to "/", so the parts of the board directory's
         // own path are walked a second time.
         fs::create_symlink(d.PathOf("real/file"), d.PathOf("link"));
       },
       "link", "real/file", true, false},
      {"a link to nothing: the name a create would make",
       [](const BoardDir& d) {
         Folders(d);
         fs::create_symlink("real/new", d.PathOf("link"));
       },
       "link", "real/new", false, false},
      {"a link to itself ends the walk",
       [](const BoardDir& d) { fs::create_symlink("loop", d.PathOf("loop")); }, "loop", "loop",
       false, false},
  };
  for (const WalkCase& c : cases) ExpectWalk(c);
}

TEST(FollowPath, ALinkAnotherUserCouldHavePlantedIsMarked) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links to another user";
  // Puts one link of root's in a folder with the given mode and owner, so that only the folder
  // decides whether the link counts as planted.
  const auto link_in = [](const BoardDir& d, const char* folder, mode_t mode, bool folder_ours) {
    Folders(d);
    fs::create_directories(d.PathOf(folder));
    fs::create_symlink(d.PathOf("real/file"), d.PathOf(std::string(folder) + "/link"));
    // Set apart from the making of the folder, whose mode the umask would cut down: 0777 could
    // become 0755.
    chmod(d.PathOf(folder).c_str(), mode);
    if (!folder_ours) GiveToOtherUser(d.PathOf(folder));
  };
  const WalkCase cases[] = {
      {"root's link in root's closed folder",
       [&](const BoardDir& d) { link_in(d, "box", 0755, true); }, "box/link", "real/file", true,
       false},
      {"root's link in a folder root's group may write",
       [&](const BoardDir& d) { link_in(d, "box", 0775, true); }, "box/link", "real/file", true,
       false},
      {"root's link in another user's folder",
       [&](const BoardDir& d) { link_in(d, "box", 0755, false); }, "box/link", "real/file", true,
       true},
      {"root's link in a folder everyone may write",
       [&](const BoardDir& d) { link_in(d, "box", 0777, true); }, "box/link", "real/file", true,
       true},
      {"root's link in a folder another group may write",
       [&](const BoardDir& d) {
         link_in(d, "box", 0775, true);
         // The mode is the same 0775 as in the case of root's group; the group alone turns the
         // verdict.
         ASSERT_EQ(chown(d.PathOf("box").c_str(), 0, kOtherGroup), 0);
       },
       "box/link", "real/file", true, true},
      {"another user's link",
       [](const BoardDir& d) {
         Folders(d);
         fs::create_symlink("real/file", d.PathOf("link"));
         GiveToOtherUser(d.PathOf("link"));
       },
       "link", "real/file", true, true},
      {"another user's link as a folder on the way",
       [](const BoardDir& d) {
         Folders(d);
         fs::create_symlink("real/deep", d.PathOf("text"));
         // FollowPath marks the link and goes on to "real/deep/file", while OpenPathEnd stops at
         // "text" with "file" still to walk.
         GiveToOtherUser(d.PathOf("text"));
       },
       "text/file", "real/deep/file", true, true},
      {"another user's link as the second of a chain",
       [](const BoardDir& d) {
         Folders(d);
         fs::create_symlink("hop", d.PathOf("link"));
         fs::create_symlink("real/file", d.PathOf("hop"));
         // The first link passes as root's; the mark must come from the second, so each hop has to
         // be judged.
         GiveToOtherUser(d.PathOf("hop"));
       },
       "link", "real/file", true, true},
      {"another user's link to nothing",
       [](const BoardDir& d) {
         Folders(d);
         fs::create_symlink("real/new", d.PathOf("link"));
         // The link is judged before its target is looked up, so the mark is set though nothing is
         // found.
         GiveToOtherUser(d.PathOf("link"));
       },
       "link", "real/new", false, true},
      {"a plain file in another user's folder is no link",
       [&](const BoardDir& d) {
         link_in(d, "box", 0755, false);
         // The folder is as open as in the planted cases, but the judgement is made only where a
         // part is a link.
         d.Write("box/file", "x");
       },
       "box/file", "box/file", true, false},
  };
  for (const WalkCase& c : cases) ExpectWalk(c);
}

}  // namespace

namespace {

// A missing folder is one failure, whether the path names it or a link on
// the way leads to it: error 3, as DOS gives for a path not found.
TEST(OpenPathEnd, AMissingFolderIsErrorThreeHoweverItIsReached) {
  BoardDir dir;
  std::filesystem::create_symlink("nowhere/page.html", dir.PathOf("dangling.html"));
  // Stands for a folder in the middle of the path, where "dangling.html" is the last part and
  // brings the missing folder in its text.
  std::filesystem::create_symlink("nowhere", dir.PathOf("gone"));
  constexpr uint32_t kSite = MakeSite(0x0006, 0x0010);
  for (const char* path : {"nowhere/page.html", "dangling.html", "gone/page.html"}) {
    SCOPED_TRACE(path);
    OpenedPath end;
    // Links are not judged, so the walk follows them whoever runs the test instead of stopping
    // with result 0.
    const int result = OpenPathEnd(RealFileSystem(), dir.PathOf(path), false, end);
    // Closed before the assertion, which leaves the test when it fails.
    CloseOpenedPath(RealFileSystem(), end);
    // "page.html" is still left when "nowhere" is opened; were the missing part the last one, the
    // result would be 0.
    ASSERT_EQ(result, -ENOENT);
    const Status status = WalkFailure(result, kSite);
    EXPECT_EQ(status.ErrorNumber, 3);
    EXPECT_EQ(status.OsError, ENOENT);
    EXPECT_EQ(status.Site, kSite);
  }
}

}  // namespace
