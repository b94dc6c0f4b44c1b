#include "run/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/board_files.h"
#include "run/run.h"
#include "run/run_sites.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"

namespace {

struct ConfigCase {
  const char* Name;
  std::string Bytes;
  std::string BbsName;
  std::string PlainPath;
  std::string AnsiPath;
};

// Loads `bytes` as callsums.cfg into a config that held other values before.
RunConfig Load(const std::string& bytes, Console& console) {
  BoardDir dir;
  dir.Write("callsums.cfg", bytes);
  RunConfig config{"old name", "old plain", "old ansi"};
  Tally tally;
  uint8_t label_colour_count = 9;
  bool missing = true;
  const Status status = LoadRunConfig(RealFileSystem(), dir.PathOf("callsums.cfg").c_str(),
                                      console, config, tally, label_colour_count, missing);
  EXPECT_TRUE(status.Ok());
  EXPECT_FALSE(missing);
  return config;
}

TEST(LoadRunConfig, ReadsTheFourLinesByTheTextRules) {
  const std::string sixty = "Sixty Characters of Name, Cut After The Fiftieth: xxxxxxxxx!";
  const std::string fifty(50, 'f');
  const ConfigCase cases[] = {
      {"four ordinary lines, blanks kept",
       "  Night Owl BBS  \r\nignored line\r\n /bbs/bull.txt \r\n\tbull.ans \r\n",
       "  Night Owl BBS  ", " /bbs/bull.txt ", "\tbull.ans "},
      {"60-character line 1", sixty + "\r\nx\r\nplain\r\nansi\r\n", sixty.substr(0, 50), "plain",
       "ansi"},
      {"50 characters kept whole", fifty + "\r\nx\r\n" + fifty + "\r\n" + fifty + "x\r\n", fifty,
       fifty, fifty},
      {"empty line 3", "Name\r\nx\r\n\r\nansi\r\n", "Name", "", "ansi"},
      {"one line", "Name\r\n", "Name", "", ""},
      {"one line without its end", "Name", "Name", "", ""},
      {"empty file", "", "", "", ""},
      {"fifth line ignored", "a\r\nb\r\nc\r\nd\r\ne\r\n", "a", "c", "d"},
      {"lines ending in CR alone", "a\rb\rc\rd\r", "a", "c", "d"},
      {"LF alone is no line end", "Name\nskip\nplain\nansi\n", "Name\nskip\nplain\nansi\n", "",
       ""},
      {"LF-only file cut at 50",
       "A Long Board Name\nsecond line\nC:\\SF\\BULL.TXT\nC:\\SF\\BULL.ANS\n",
       "A Long Board Name\nsecond line\nC:\\SF\\BULL.TXT\nC:\\SF", "", ""},
      {"byte 26 at the start of line 3", "a\r\nb\r\n\x1A" "c\r\nd\r\n", "a", "", ""},
      {"byte 26 inside line 1", "Na\x1Ame\r\nb\r\nc\r\nd\r\n", "Na", "", ""},
      {"CR LF and CR mixed", "a\r\nb\rc\r\nd", "a", "c", "d"},
      {"code page 437 bytes kept", "\xB0\xB1\xB2 BBS\r\n\r\n\x81.txt\r\n\r\n", "\xB0\xB1\xB2 BBS",
       "\x81.txt", ""},
  };
  for (const ConfigCase& c : cases) {
    Console console;
    const RunConfig config = Load(c.Bytes, console);
    EXPECT_EQ(config.BbsName, c.BbsName) << c.Name;
    EXPECT_EQ(config.PlainBulletinPath, c.PlainPath) << c.Name;
    EXPECT_EQ(config.AnsiBulletinPath, c.AnsiPath) << c.Name;
    // Short and empty files are no failure and give no message.
    EXPECT_EQ(ScreenRowBytes(console, 1), std::string(80, ' ')) << c.Name;
    EXPECT_EQ(console.BellsRung, 0) << c.Name;
  }
}

TEST(LoadRunConfig, ZeroesEveryCounter) {
  BoardDir dir;
  dir.Write("callsums.cfg", "Name\r\n");
  for (const bool present : {true, false}) {
    Tally tally;
    // Every byte of every counter, whatever fields the Tally gains later.
    std::memset(static_cast<void*>(&tally), 0x5A, sizeof tally);
    uint8_t label_colour_count = 200;
    RunConfig config;
    Console console;
    bool missing = false;
    const std::string path = dir.PathOf(present ? "callsums.cfg" : "absent.cfg");
    ASSERT_TRUE(LoadRunConfig(RealFileSystem(), path.c_str(), console, config, tally,
                              label_colour_count, missing)
                    .Ok());
    const Tally zero{};
    EXPECT_EQ(std::memcmp(&tally, &zero, sizeof tally), 0) << "present " << present;
    EXPECT_EQ(label_colour_count, 0);
  }
}

TEST(LoadRunConfig, MissingFileGivesTheTwoHaltingLines) {
  BoardDir dir;
  Console console;
  SetWindow(console, 1, 7, 80, 24);
  RunConfig config;
  Tally tally;
  uint8_t label_colour_count = 0;
  bool missing = false;
  ASSERT_TRUE(LoadRunConfig(RealFileSystem(), dir.PathOf("callsums.cfg").c_str(), console,
                            config, tally, label_colour_count, missing)
                  .Ok());
  EXPECT_TRUE(missing);
  EXPECT_EQ(ScreenRowBytes(console, 7), "CALLSUMS.CFG not Found!!" + std::string(56, ' '));
  EXPECT_EQ(ScreenRowBytes(console, 8), "Callsums Halting!!!" + std::string(61, ' '));
  EXPECT_EQ(ScreenRowBytes(console, 9), std::string(80, ' '));
  EXPECT_EQ(console.BellsRung, 1);
  EXPECT_EQ(CursorColumnInWindow(console), 1);
  EXPECT_EQ(CursorRowInWindow(console), 3);
}

TEST(LoadRunConfig, ReadFailureIsReported) {
  BoardDir dir;
  Console console;
  RunConfig config;
  Tally tally;
  uint8_t label_colour_count = 0;
  bool missing = false;
  // A directory opens for reading, but reading it fails: access denied.
  const Status status = LoadRunConfig(RealFileSystem(), dir.Path.c_str(), console, config, tally,
                                      label_colour_count, missing);
  EXPECT_EQ(status.ErrorNumber, 5);
  EXPECT_EQ(status.Site, kSiteConfigOpen + 1);
  EXPECT_FALSE(missing);
}

TEST(LoadRunConfig, MissingFileEndsTheRunBeforeAnyOtherFileIsTouched) {
  BoardDir dir;
  dir.Write("callers.log", "a caller log\r\n");
  dir.Write("bull.txt", "an old bulletin\r\n");
  InDirectory in_board(dir.Path);
  FaultyFileSystem files;
  Console console;
  static RunState state;
  state = RunState{};
  state.Files = &files;
  state.Display = &console;
  const RunOutcome outcome = RunCallsums(state);
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_TRUE(outcome.Failure.Ok());
  ASSERT_EQ(files.Calls.size(), 1u) << files.CallList();
  EXPECT_EQ(files.Calls[0].Kind, FileCallKind::Open);
  EXPECT_EQ(files.Calls[0].Path, kConfigFileName);
  EXPECT_EQ(dir.Read("callers.log"), "a caller log\r\n");
  EXPECT_EQ(dir.Read("bull.txt"), "an old bulletin\r\n");
}

}  // namespace
