/*
 * Checks, as root, which links WriteBulletin follows to a file and which it refuses. Each case
 * gets a fresh folder holding victim.txt, plants stats.txt there as a second way to that file, and
 * writes the bulletin to stats.txt. The victim's content then shows whether the write went
 * through.
 */
#include "bulletin/bulletin_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bulletin/bulletin_file.h"
#include "support/board_dir.h"
#include "support/other_runs.h"
#include "support/stamp_board.h"

namespace {

namespace fs = std::filesystem;

// A link planted after the run began is caught where the bulletin is made,
// before anything is written through it.
TEST(BulletinLinks, RootWritesThroughNoLinkAnotherUserCouldHavePlanted) {
  if (geteuid() != 0) GTEST_SKIP() << "judged for root only";
  const struct {
    const char* Name;
    std::function<void(const BoardDir&)> Plant;  // at "stats.txt", for "victim.txt"
    bool Refused;
  } cases[] = {
      {"root's link in root's folder",
       [](const BoardDir& d) { fs::create_symlink("victim.txt", d.PathOf("stats.txt")); }, false},
      {"another user's link",
       [](const BoardDir& d) {
         fs::create_symlink("victim.txt", d.PathOf("stats.txt"));
         GiveToOtherUser(d.PathOf("stats.txt"));
       },
       true},
      {"root's second name of another user's file",
       [](const BoardDir& d) {
         // Owner and mode belong to the file, not the name, so stats.txt is the other user's file
         // too.
         GiveToOtherUser(d.PathOf("victim.txt"));
         fs::create_hard_link(d.PathOf("victim.txt"), d.PathOf("stats.txt"));
       },
       true},
      {"root's link in a folder everyone may write",
       [](const BoardDir& d) {
         fs::create_symlink("victim.txt", d.PathOf("stats.txt"));
         // The link stays root's; what condemns it is that with 0777 and no sticky bit any user
         // could have put it there.
         chmod(d.Path.c_str(), 0777);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Made anew for each case, so that a changed owner or mode does not reach the next one.
    BoardDir dir;
    dir.Write("victim.txt", "someone else's file\r\n");
    c.Plant(dir);
    Console console;
    const Status status = WriteBulletin(RealFileSystem(), console, dir.PathOf("stats.txt"),
                                        kPlainBulletinSites, 3, "Writing.....", "bulletin\r\n");
    if (c.Refused) {
      EXPECT_EQ(status.ErrorNumber, 5);
      // The site tells a refusal by the link check from an access error met while making the file,
      // which would carry Create.
      EXPECT_EQ(status.Site, kPlainBulletinSites.PlantedLink);
      EXPECT_EQ(dir.Read("victim.txt"), "someone else's file\r\n");
    } else {
      EXPECT_TRUE(status.Ok());
      EXPECT_EQ(dir.Read("victim.txt"), "bulletin\r\n");
    }
    // Nothing is left beside the bulletin, refused or written.
    EXPECT_EQ(NamesIn(dir.Path), (std::vector<std::string>{"stats.txt", "victim.txt"}));
  }
}

}  // namespace
