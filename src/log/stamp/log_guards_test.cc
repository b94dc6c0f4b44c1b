#include "log/stamp/log_guards.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "log/stamp/stamp_sites.h"
#include "support/board_dir.h"
#include "support/hooked_file_system.h"
#include "support/other_runs.h"
#include "support/stamp_board.h"

namespace {

namespace fs = std::filesystem;

// Another user's link that is swapped for a plain log once the program has
// followed it: the rewrite would still go to the file the link led to.
TEST(LogGuards, ALinkChangedAfterTheLogWasOpenedIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "judged for root only";
  BoardDir dir;
  dir.Write("victim.txt", "Joe called at 01:02:03 on 04-05-06\r\n");
  fs::create_symlink("victim.txt", dir.PathOf("callers.log"));
  GiveToOtherUser(dir.PathOf("callers.log"));
  HookedFileSystem files;
  bool swapped = false;
  files.AfterOpen = [&](const char* path, int) {
    if (swapped || !std::string_view(path).ends_with("victim.txt")) return;
    swapped = true;
    fs::remove(dir.PathOf("callers.log"));
    dir.Write("callers.log", "a plain log of root's\r\n");
  };
  StampRun run;
  RunStamp(files, dir.PathOf("callers.log"), run);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(run.Result.ErrorNumber, 5);
  EXPECT_EQ(run.Result.Site, kSiteStampPlantedLink);
  EXPECT_EQ(dir.Read("victim.txt"), "Joe called at 01:02:03 on 04-05-06\r\n");
  EXPECT_EQ(dir.Read("callers.log"), "a plain log of root's\r\n");
}

}  // namespace
