// A caller log counted and stamped the same whatever line ends it has: CR
// LF as DOS writes them, CR alone, LF alone as a log written here has, or a
// mix of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/board_dir.h"

namespace {

// The log's lines, the first call well after its first line.
const std::vector<std::string> kLines = {
    "Jenny Lake logged on",
    "Jenny Lake called at 18:02:45 on 03-14-96",
    "Connected at 2400 baud Error Correction",
    "Jenny Lake Uploaded FOO.ZIP",
    "",
    "Bob called at 19:00:00 on 03-14-96",
    "Connected at 14400 bps",
    "Bob left a Public Message",
    "Bob is in a Door now",
    "Bob logged off",
};

struct Ends {
  const char* Name;
  std::vector<const char*> Cycle;  // the line ends taken in turn
};

std::string LogWith(const Ends& ends) {
  std::string log;
  for (size_t index = 0; index < kLines.size(); ++index) {
    log += kLines[index] + ends.Cycle[index % ends.Cycle.size()];
  }
  return log;
}

std::string FirstLineOf(const std::string& log) { return log.substr(0, log.find("\r\n")); }

TEST(LineEnds, EveryKindOfLineEndGivesTheSameStampAndFigures) {
  const Ends kinds[] = {
      {"CR LF", {"\r\n"}},
      {"CR", {"\r"}},
      {"LF", {"\n"}},
      {"a mix", {"\n", "\r\n", "\r", "\r\n", "\n", "\r"}},
  };
  std::string stamp;
  std::string bulletin;
  for (const char* threads : {"1", "3"}) {
    for (const Ends& kind : kinds) {
      SCOPED_TRACE(std::string(kind.Name) + ", " + threads + " threads");
      setenv("CALLSUMS_THREADS", threads, 1);
      BoardDir dir;
      dir.Write("callsums.cfg", "Test Board\r\n\r\nstats.txt\r\nstats.ans\r\n");
      dir.Write("callers.log", LogWith(kind));
      const ProgramRun first = RunProgram(dir);
      ASSERT_EQ(first.ExitCode, 0) << first.Stderr;
      EXPECT_NE(first.Stderr.find("Processing Line: 11\n"), std::string::npos) << first.Stderr;
      if (stamp.empty()) {
        stamp = FirstLineOf(dir.Read("callers.log"));
        bulletin = dir.Read("stats.txt");
        EXPECT_TRUE(stamp.starts_with(">>> This callers log was started at 18:02:45 on 03-14-96."))
            << stamp;
      }
      EXPECT_EQ(FirstLineOf(dir.Read("callers.log")), stamp);
      EXPECT_EQ(dir.Read("stats.txt"), bulletin);
      // A log stamped before, its lines as they came.
      BoardDir stamped;
      stamped.Write("callsums.cfg", "Test Board\r\n\r\nstats.txt\r\nstats.ans\r\n");
      stamped.Write("callers.log", stamp + "\r\n" + LogWith(kind));
      const ProgramRun later = RunProgram(stamped);
      unsetenv("CALLSUMS_THREADS");
      ASSERT_EQ(later.ExitCode, 0) << later.Stderr;
      EXPECT_NE(later.Stderr.find("Processing Line: 11\n"), std::string::npos) << later.Stderr;
      EXPECT_EQ(stamped.Read("stats.txt"), bulletin);
    }
  }
}

}  // namespace
