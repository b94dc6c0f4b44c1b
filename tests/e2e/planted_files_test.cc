// The real program on boards where a careless or hostile user has put
// files in its way: bulletin paths naming the board's own files, links
// planted for root to write through, a log with several names or one the
// user may not write, a standard output nobody reads. Each run ends with a
// clear report, and nothing outside what it may change is touched.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/board_dir.h"
#include "support/bulletin_data.h"
#include "support/other_runs.h"
#include "support/stamp_board.h"

namespace {

namespace fs = std::filesystem;

constexpr char kConfig[] = "The Dusty Modem\r\n\r\nplain.bul\r\nansi.bul\r\n";
constexpr char kStampLine[] =
    ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n";
constexpr char kCall[] = "Joe called at 01:02:03 on 04-05-06\r\nConnected at 2400 baud\r\n";

// Everything under `folder`, path by path: what each entry is, its owner,
// permission bits and last-modified time, and a file's bytes.
std::map<std::string, std::string> TreeState(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    const struct stat facts = FileFacts(path);
    std::string state = std::to_string(facts.st_uid) + " " + std::to_string(facts.st_mode) + " " +
                        std::to_string(facts.st_nlink) + " ";
    if (S_ISLNK(facts.st_mode)) {
      state += "link to " + fs::read_symlink(path).string();
    } else if (S_ISREG(facts.st_mode)) {
      state += std::to_string(facts.st_mtim.tv_sec) + "." + std::to_string(facts.st_mtim.tv_nsec) +
               ": " + Printable(ReadFileBytes(path));
    }
    entries[path.substr(folder.size())] = state;
  }
  return entries;
}

// The status window's rows at the end: the transcript after the banner's
// five rows and the empty row below it.
std::string WindowRows(const std::string& transcript) {
  size_t at = 0;
  for (int row = 0; row < 6 && at != std::string::npos; ++row) {
    at = transcript.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : transcript.substr(at);
}

// A board with a stamped log and last night's bulletins.
void LayStampedBoard(const BoardDir& dir, const std::string& config) {
  dir.Write("callsums.cfg", config);
  dir.Write("callers.log", std::string(kStampLine) + "Connected at 2400 baud\r\n");
  dir.Write("plain.bul", "last night's plain bulletin\r\n");
  dir.Write("ansi.bul", "last night's ANSI bulletin\r\n");
}

TEST(PlantedFiles, AClosedStandardOutputIsAReportedFailure) {
  const struct {
    const char* Name;
    std::string Config;
    std::string Window;  // the report follows the screen on standard error
    int ExitCode;
    std::string Changed;  // the one file that may change
  } cases[] = {
      {"plain bulletin to standard output", "The Dusty Modem\r\n\r\n\r\nansi.bul\r\n",
       "Processing Line: 2\n\nWriting Ascii Bulletin.....\nRuntime error 160 at 0004:0011.\r\n",
       160, ""},
      {"ANSI bulletin to standard output", "The Dusty Modem\r\n\r\nplain.bul\r\n\r\n",
       "Processing Line: 2\n\nWriting Ascii Bulletin....DONE!\nWriting Ansi Bulletin......\n"
       "Runtime error 160 at 0005:0011.\r\n",
       160, "/plain.bul"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    LayStampedBoard(dir, c.Config);
    std::map<std::string, std::string> before = TreeState(dir.Path);
    const ProgramRun run = RunProgramWith(dir, {.StdoutClosed = true});
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_EQ(WindowRows(run.Stderr), c.Window) << run.Stderr;
    std::map<std::string, std::string> after = TreeState(dir.Path);
    if (!c.Changed.empty()) {
      EXPECT_TRUE(dir.Read(c.Changed.substr(1)).starts_with('\f'));
      before.erase(c.Changed);
      after.erase(c.Changed);
    }
    EXPECT_EQ(after, before);
  }
}

}  // namespace
