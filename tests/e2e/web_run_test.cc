// Runs of the real program with --html and --json: where their status rows
// go, and how a failure while writing either file leaves the old one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/board_dir.h"
#include "support/other_runs.h"

namespace {

const char kStampedLog[] =
    ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n"
    "Bob called at 10:00:00 on 01-31-95\r\n"
    "Connected at 2400 baud\r\n"
    "Ann called at 23:59:59 on 02-01-95\r\n"
    "Connected at 9600 baud\r\n"
    "Eve called at 24:00:00 on 02-01-95\r\n";

void WriteBoard(const BoardDir& dir) {
  dir.Write("callsums.cfg", "Test Board\r\n\r\nstats.txt\r\nstats.ans\r\n");
  dir.Write("callers.log", kStampedLog);
}

// The transcript's rows from the bulletins' status to the end.
std::string StatusRows(const std::string& transcript) {
  const size_t start = transcript.find("Writing Ascii");
  return start == std::string::npos ? transcript : transcript.substr(start);
}

TEST(WebRun, EachFileHasItsStatusRowAfterTheBulletins) {
  const struct {
    std::initializer_list<const char*> Arguments;
    const char* Rows;
  } cases[] = {
      {{"--html", "stats.html", "--json", "stats.json"},
       "Writing Ascii Bulletin....DONE!\nWriting Ansi Bulletin.....DONE!\n"
       "Writing Web Page..........DONE!\nWriting JSON Figures......DONE!\n\n"
       "CALLSUMS Finished, Have a Nice Day!!\n"},
      {{"--json", "stats.json"},
       "Writing Ascii Bulletin....DONE!\nWriting Ansi Bulletin.....DONE!\n"
       "Writing JSON Figures......DONE!\n\nCALLSUMS Finished, Have a Nice Day!!\n"},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    WriteBoard(dir);
    const ProgramRun run = RunProgram(dir, c.Arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Words;
    EXPECT_EQ(StatusRows(run.Stderr), c.Rows);
    EXPECT_TRUE(dir.Exists("stats.json"));
    const std::string json = dir.Read("stats.json");
    EXPECT_NE(json.find("\"calls_by_day\": {\n    \"1995-01-31\": 1,\n    \"1995-02-01\": 1\n  }"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"undated_calls\": 1\n"), std::string::npos) << json;
  }
}

TEST(WebRun, AFailureWhileWritingEitherFileLeavesTheOldOneAndReportsIt) {
  const struct {
    std::initializer_list<const char*> Arguments;
    int ExitCode;
    const char* Report;
    const char* Words;
  } cases[] = {
      // A folder where the page should go.
      {{"--html", "www"}, 5, "Runtime error 005 at 0006:0010.\r\n",
       "callsums: cannot create www: Is a directory\n"},
      // A path that ends in a slash names a folder, never a file to make.
      {{"--html", "new/"}, 5, "Runtime error 005 at 0006:0010.\r\n",
       "callsums: cannot create new/: Is a directory\n"},
      {{"--html", "new/."}, 5, "Runtime error 005 at 0006:0010.\r\n",
       "callsums: cannot create new/.: Is a directory\n"},
      {{"--json", "old.json/"}, 3, "Runtime error 003 at 0007:0010.\r\n",
       "callsums: cannot create old.json/: Not a directory\n"},
      {{"--html", "old.html", "--json", "/dev/full"}, 101, "Runtime error 101 at 0007:0011.\r\n",
       "callsums: cannot write /dev/full: No space left on device\n"},
      // Never over the board's own files, nor over the other output.
      // A missing folder is 3, whether the path names it or a link leads there.
      {{"--html", "nofolder/page.html"}, 3, "Runtime error 003 at 0006:0010.\r\n",
       "callsums: cannot create nofolder/page.html: No such file or directory\n"},
      {{"--html", "dangling.html"}, 3, "Runtime error 003 at 0006:0010.\r\n",
       "callsums: cannot create dangling.html: No such file or directory\n"},
      // Never over the board's own files, nor over the other output; the
      // words name the file it would have been written over.
      {{"--json", "callers.log"}, 5, "Runtime error 005 at 0007:0008.\r\n",
       "callsums: cannot write the JSON figures to callers.log: it is the same file as the "
       "caller log callers.log\n"},
      // A bulletin's name is a DOS name, the same in any letter case.
      {{"--html", "STATS.TXT"}, 5, "Runtime error 005 at 0006:0008.\r\n",
       "callsums: cannot write the web page to STATS.TXT: it is the same file as the plain "
       "bulletin stats.txt\n"},
      {{"--html", "old.json", "--json", "./old.json"}, 5, "Runtime error 005 at 0007:0008.\r\n",
       "callsums: cannot write the JSON figures to ./old.json: it is the same file as the web "
       "page old.json\n"},
      {{"--html", "new.html", "--json", "new.html"}, 5, "Runtime error 005 at 0007:0008.\r\n",
       "callsums: cannot write the JSON figures to new.html: it is the same file as the web "
       "page new.html\n"},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    WriteBoard(dir);
    ASSERT_EQ(mkdir(dir.PathOf("www").c_str(), 0755), 0);
    dir.Write("old.html", "last night's page\n");
    dir.Write("old.json", "{\"last\": \"night\"}\n");
    ASSERT_EQ(symlink("nofolder/page.html", dir.PathOf("dangling.html").c_str()), 0);
    const ProgramRun run = RunProgram(dir, c.Arguments);
    const std::string what = *(c.Arguments.begin() + 1);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << what;
    EXPECT_EQ(run.Stdout, c.Report) << what;
    EXPECT_EQ(run.Words, c.Words) << what;
    EXPECT_EQ(run.Stderr.find("CALLSUMS Finished"), std::string::npos) << what;
    EXPECT_EQ(dir.Read("callers.log"), kStampedLog) << what;
    EXPECT_EQ(dir.Read("old.json"), "{\"last\": \"night\"}\n") << what;
    EXPECT_FALSE(dir.Exists("new")) << what;
  }
}

// Host paths are used as given: on Linux two names are one file only when
// they are (device and inode), and a device takes any number of outputs.
TEST(WebRun, NamesThatDifferAreDifferentFilesAndADeviceTakesBoth) {
  const struct {
    std::initializer_list<const char*> Arguments;
    std::initializer_list<const char*> Written;
  } cases[] = {
      {{"--html", "y.html", "--json", "Y.HTML"}, {"y.html", "Y.HTML"}},
      {{"--html", "/dev/null", "--json", "/dev/null"}, {}},
      {{"--html", "stats.html", "--json", "/dev/null"}, {"stats.html"}},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    WriteBoard(dir);
    const ProgramRun run = RunProgram(dir, c.Arguments);
    const std::string what = *(c.Arguments.begin() + 1);
    EXPECT_EQ(run.ExitCode, 0) << what << ": " << run.Stdout << run.Words;
    for (const char* name : c.Written) {
      EXPECT_TRUE(dir.Exists(name)) << what << ": " << name;
    }
  }
  // Each its own file: the page and the JSON, not one over the other.
  BoardDir dir;
  WriteBoard(dir);
  ASSERT_EQ(RunProgram(dir, {"--html", "y.html", "--json", "Y.HTML"}).ExitCode, 0);
  EXPECT_TRUE(dir.Read("y.html").starts_with("<!DOCTYPE html>")) << dir.Read("y.html");
  EXPECT_TRUE(dir.Read("Y.HTML").starts_with("{\n")) << dir.Read("Y.HTML");
}

// Run as root in another user's board, a page or JSON path that user made a
// link is refused before anything is written, as a bulletin's would be.
TEST(WebRun, RootNeverWritesThePageOrTheJsonThroughAPlantedLink) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    std::initializer_list<const char*> Arguments;
    const char* Report;
  } cases[] = {
      {{"--html", "page.html"}, "Runtime error 005 at 0006:0009.\r\n"},
      {{"--html", "fine.html", "--json", "page.html"}, "Runtime error 005 at 0007:0009.\r\n"},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    BoardDir outside;
    WriteBoard(dir);
    outside.Write("victim.txt", "someone else's file\n");
    ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
    GiveToOtherUser(dir.Path);
    const std::string victim = outside.PathOf("victim.txt");
    const std::string link = dir.PathOf("page.html");
    ASSERT_TRUE(AsOtherUser([&] { return symlink(victim.c_str(), link.c_str()) == 0; }));
    const ProgramRun run = RunProgram(dir, c.Arguments);
    EXPECT_EQ(run.ExitCode, 5) << run.Words;
    EXPECT_EQ(run.Stdout, c.Report);
    EXPECT_EQ(outside.Read("victim.txt"), "someone else's file\n");
    // Refused before the bulletins: nothing is written.
    EXPECT_FALSE(dir.Exists("stats.txt"));
    EXPECT_FALSE(dir.Exists("fine.html"));
  }
}

}  // namespace
