/*
 * Checks how callsums.cfg becomes a RunConfig, from single bytes up to a whole run. ParseRunConfig
 * gets a table of byte strings with the values expected from them; LoadRunConfig then reads real
 * files and must agree with the parse, report a missing file on the console and pass on read
 * errors and refused paths. RunCallsums is run inside a board folder to show what happens around
 * the load: counters cleared before it, nothing else touched when the file is missing. Outputs are
 * often preset to the opposite of the expected result, so a value that was not written shows.
 */
#include "run/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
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
  // A load must replace all three values. With an empty file, "old name" would still stand here if
  // the loader only wrote the lines it found.
  RunConfig config{"old name", "old plain", "old ansi"};
  bool missing = true;
  const Status status = LoadRunConfig(RealFileSystem(), dir.PathOf("callsums.cfg").c_str(),
                                      console, config, missing);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile in
  // a function that returns a RunConfig.
  EXPECT_TRUE(status.Ok());
  EXPECT_FALSE(missing);
  return config;
}

TEST(ParseRunConfig, ReadsTheFourLinesByTheTextRules) {
  // The 50th character is the blank after "Fiftieth:", so the cut must keep that blank and drop
  // the nine x and the exclamation mark.
  const std::string sixty = "Sixty Characters of Name, Cut After The Fiftieth: xxxxxxxxx!";
  const std::string fifty(50, 'f');
  // Sixty glyphs of two bytes each, 120 bytes in all. Each becomes the one byte 0x82, and 50 of
  // them must remain; a cut made before the conversion would leave only 25.
  std::string utf8_sixty;
  for (int i = 0; i < 60; ++i) utf8_sixty += "\xC3\xA9";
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
      {"lines ending in LF alone", "Name\nskip\nplain\nansi\n", "Name", "plain", "ansi"},
      {"LF, CR LF, CR and LF CR mixed", "a\nb\r\nc\rd\n\re", "a", "c", "d"},
      {"an LF after a CR that ends a cut line", fifty + "x\r\n\nc\r\nd", fifty, "c", "d"},
      {"byte 26 at the start of line 3", "a\r\nb\r\n\x1A" "c\r\nd\r\n", "a", "", ""},
      {"byte 26 inside line 1", "Na\x1Ame\r\nb\r\nc\r\nd\r\n", "Na", "", ""},
      {"CR LF and CR mixed", "a\r\nb\rc\r\nd", "a", "c", "d"},
      {"code page 437 bytes kept", "\xB0\xB1\xB2 BBS\r\n\r\n\x81.txt\r\n\r\n", "\xB0\xB1\xB2 BBS",
       "\x81.txt", ""},
      {"code page 437 bytes that happen to be UTF-8 sequences kept", "Caf\xC3\xA9\r\nx\r\n\x82\r\n",
       "Caf\xC3\xA9", "\x82", ""},
      {"UTF-8 read as code page 437", "Caf\xC3\xA9 \xE2\x96\x91\r\nx\r\np\xC3\xBC.txt\r\nansi\r\n",
       "Caf\x82 \xB0", "p\x81.txt", "ansi"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" "Caf\xC3\xA9\r\n\r\nplain\r\n",
       "Caf\x82", "plain", ""},
      {"byte-order mark before ASCII", "\xEF\xBB\xBFName\nx\nplain\nansi", "Name", "plain", "ansi"},
      {"UTF-8 cut at 50 characters", utf8_sixty + "\r\n", std::string(50, '\x82'), "", ""},
      {"UTF-8 beyond code page 437 kept byte for byte, all but the mark",
       "\xEF\xBB\xBF" "Caf\xC3\xA9\r\n\xE2\x82\xAC 5\r\nplain\r\n", "Caf\xC3\xA9", "plain", ""},
      {"UTF-8 broken after line 4 kept byte for byte", "Caf\xC3\xA9\r\n\r\n\r\n\r\n\xC3",
       "Caf\xC3\xA9", "", ""},
      {"UTF-8 after a byte 26 plays no part", "Caf\xC3\xA9\r\n\x1A\xFF", "Caf\x82", "", ""},
  };
  for (const ConfigCase& c : cases) {
    const RunConfig config = ParseRunConfig(c.Bytes);
    EXPECT_EQ(config.BbsName, c.BbsName) << c.Name;
    EXPECT_EQ(config.PlainBulletinPath, c.PlainPath) << c.Name;
    EXPECT_EQ(config.AnsiBulletinPath, c.AnsiPath) << c.Name;
  }
}

// The file's text reaches the parse whole, whatever its reads; short and
// empty files are no failure and give no message.
TEST(LoadRunConfig, GivesWhatTheParseGivesForTheFilesBytes) {
  for (const std::string& bytes :
       {std::string("  Night Owl BBS  \r\nx\r\n/bbs/bull.txt\r\nbull.ans\r\n\x1A" "after"), std::string(),
        std::string("Caf\xC3\xA9\r\n") + std::string(200 * 1024, 'x') + "\r\n\xE2\x96\x91\r\nansi"}) {
    Console console;
    const RunConfig config = Load(bytes, console);
    // The expected values come from the parse of the same bytes, so this test covers only the
    // reading; the rules for the text are checked by the table above.
    const RunConfig parsed = ParseRunConfig(bytes);
    EXPECT_EQ(config.BbsName, parsed.BbsName);
    EXPECT_EQ(config.PlainBulletinPath, parsed.PlainBulletinPath);
    EXPECT_EQ(config.AnsiBulletinPath, parsed.AnsiBulletinPath);
    EXPECT_EQ(ScreenRowBytes(console, 1), std::string(80, ' '));
    EXPECT_EQ(console.BellsRung, 0);
  }
}

// Before the configuration is read: with it or without it, and with no log
// to count, the run ends with every counter at zero.
TEST(RunCallsums, StartsEveryCounterAtZero) {
  for (const bool present : {true, false}) {
    BoardDir dir;
    if (present) dir.Write("callsums.cfg", "Name\r\n\r\nb.txt\r\nb.ans\r\n");
    // The run looks for its files relative to the current directory, so the test has to stand in
    // the board folder.
    InDirectory in_board(dir.Path);
    Console console;
    RunState state;
    state.Files = &RealFileSystem();
    state.Display = &console;
    // Every byte of every counter, whatever fields the Tally gains later.
    std::memset(static_cast<void*>(&state.Counts), 0x5A, sizeof state.Counts);
    // This count lies outside state.Counts, so the fill above does not reach it and it needs a
    // nonzero start of its own.
    state.LabelColourCount = 200;
    EXPECT_EQ(RunCallsums(state).ExitCode, 0);
    const Tally zero{};
    EXPECT_EQ(std::memcmp(&state.Counts, &zero, sizeof zero), 0) << "present " << present;
    EXPECT_EQ(state.LabelColourCount, 0) << "present " << present;
  }
}

TEST(LoadRunConfig, MissingFileGivesTheTwoHaltingLines) {
  BoardDir dir;
  Console console;
  // The window starts at screen row 7, so its rows 1 and 2 are screen rows 7 and 8. The messages
  // must follow the window, and the cursor ends in window row 3, which is screen row 9.
  SetWindow(console, 1, 7, 80, 24);
  RunConfig config;
  bool missing = false;
  // A missing file is no failure: the status stays Ok and only `missing` tells the caller to stop.
  ASSERT_TRUE(LoadRunConfig(RealFileSystem(), dir.PathOf("callsums.cfg").c_str(), console,
                            config, missing)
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
  dir.Write("callsums.cfg", "Name\r\n");
  FaultyFileSystem files;
  // The open succeeds and the first read fails, which separates this case from a file that is not
  // there.
  files.FailCall(1, EIO, FileCallKind::Read);
  Console console;
  RunConfig config;
  bool missing = false;
  const Status status = LoadRunConfig(files, dir.PathOf("callsums.cfg").c_str(), console, config, missing);
  EXPECT_EQ(status.ErrorNumber, 162);
  // One past the open's site is the read step, the same numbering by which failure_words.cc finds
  // the word "read".
  EXPECT_EQ(status.Site, kSiteConfigOpen + 1);
  EXPECT_FALSE(missing);
}

// A NUL byte would end a path's name there: refused, with its line's site.
TEST(LoadRunConfig, ANulInABulletinPathIsRefused) {
  using namespace std::literals;
  // The texts are string_view literals because they hold NUL bytes; taken as plain C strings they
  // would end at the first one.
  const struct {
    std::string_view Text;
    uint32_t Site;
  } cases[] = {
      {"Name\r\n\r\nstats\0.txt\r\nstats.ans\r\n"sv, kSiteConfigPlainPathNul},
      {"Name\r\n\r\nstats.txt\r\n\0\r\n"sv, kSiteConfigAnsiPathNul},
      // The name is shown, not used as a path: a NUL there is a byte like any.
      {"Na\0me\r\n\r\nstats.txt\r\nstats.ans\r\n"sv, 0},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    dir.Write("callsums.cfg", c.Text);
    Console console;
    RunConfig config;
    bool missing = false;
    const Status status = LoadRunConfig(RealFileSystem(), dir.PathOf("callsums.cfg").c_str(),
                                        console, config, missing);
    // The text's length labels the case, since the text itself holds NUL bytes. Site 0 stands for
    // a load that succeeded.
    EXPECT_EQ(status.Site, c.Site) << c.Text.size();
    EXPECT_EQ(status.ErrorNumber, c.Site == 0 ? 0 : 3) << c.Text.size();
  }
}

// On DOS a folder does not open as a file, so it is as good as missing.
TEST(LoadRunConfig, AFolderInPlaceOfTheFileIsNotFound) {
  BoardDir dir;
  Console console;
  RunConfig config;
  bool missing = false;
  // The folder's own path is given as the configuration's name. POSIX lets a folder be opened for
  // reading, so a successful open alone does not prove that a file is there.
  ASSERT_TRUE(LoadRunConfig(RealFileSystem(), dir.Path.c_str(), console, config, missing)
                  .Ok());
  EXPECT_TRUE(missing);
  EXPECT_EQ(ScreenRowBytes(console, 1), "CALLSUMS.CFG not Found!!" + std::string(56, ' '));
}

TEST(LoadRunConfig, MissingFileEndsTheRunBeforeAnyOtherFileIsTouched) {
  BoardDir dir;
  // A log and an old bulletin are put in place so that a run that went on would have something to
  // read or overwrite.
  dir.Write("callers.log", "a caller log\r\n");
  dir.Write("bull.txt", "an old bulletin\r\n");
  InDirectory in_board(dir.Path);
  // No call is set to fail here; this file system serves for its list of the calls made.
  FaultyFileSystem files;
  Console console;
  RunState state;
  state.Files = &files;
  state.Display = &console;
  const RunOutcome outcome = RunCallsums(state);
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_TRUE(outcome.Failure.Ok());
  // The walk to it from the board folder, and nothing else.
  EXPECT_EQ(files.CallList(), std::string("OpenStep .\nStatOpen .\nOpenStep ./") +
                                  kConfigFileName + "\nClose .\n");
  EXPECT_EQ(dir.Read("callers.log"), "a caller log\r\n");
  EXPECT_EQ(dir.Read("bull.txt"), "an old bulletin\r\n");
}

}  // namespace
