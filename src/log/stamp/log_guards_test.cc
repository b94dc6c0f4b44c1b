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

// The log swapped for another user's link to another file once the stamp
// has looked at it: the rewrite opens the log by its name in its folder
// without following a link, and so never copies or replaces that file.
TEST(LogGuards, ALogSwappedForALinkAfterItWasLookedAtIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "judged for root only";
  BoardDir dir;
  dir.Write("victim.txt", "Joe called at 01:02:03 on 04-05-06\r\n");
  dir.Write("callers.log", "Ann called at 01:02:03 on 04-05-06\r\n");
  HookedFileSystem files;
  bool swapped = false;
  files.AfterOpen = [&](const char* path, int) {
    if (swapped || !std::string_view(path).ends_with("callers.log")) return;
    swapped = true;
    fs::rename(dir.PathOf("callers.log"), dir.PathOf("moved.log"));
    fs::create_symlink("victim.txt", dir.PathOf("callers.log"));
    GiveToOtherUser(dir.PathOf("callers.log"));
  };
  StampRun run;
  RunStamp(files, dir.PathOf("callers.log"), run);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(run.Result.ErrorNumber, 5);
  EXPECT_EQ(run.Result.Site, kSiteStampReplaced);
  EXPECT_EQ(dir.Read("victim.txt"), "Joe called at 01:02:03 on 04-05-06\r\n");
  EXPECT_TRUE(fs::is_symlink(dir.PathOf("callers.log")));
  EXPECT_FALSE(dir.Exists("callers.tmp"));
}

}  // namespace
