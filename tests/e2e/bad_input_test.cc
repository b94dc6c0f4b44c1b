// The real program on a board whose files hold what no BBS should write:
// random bytes, NUL and byte 26 in odd places, escape sequences, a line of
// 100 MB, directories and links where files belong. Each run ends in a clear
// result, and no file on disk is lost or left half-written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log/count/keyword_rules.h"
#include "support/board_dir.h"
#include "support/bulletin_data.h"
#include "support/reference_count.h"
#include "support/stamp_board.h"

namespace {

using namespace std::string_literals;

constexpr char kConfig[] = "The Dusty Modem\r\n\r\nplain.bul\r\nansi.bul\r\n";
constexpr char kStampLine[] =
    ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n";
const std::vector<std::string> kBoardFiles = {"ansi.bul", "callers.log", "callsums.cfg",
                                              "plain.bul"};

// The last-modified time given to every log: 9:05:04 on 7 March 1995.
timespec LogTime() { return LocalMoment(1995, 3, 7, 9, 5, 4); }
const std::string kLogTimeStamp = StampLineOf("09:05:04", "03-07-95");

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%y", std::localtime(&now));
  return text;
}

void LayBoard(const BoardDir& dir, std::string_view config, std::string_view log) {
  dir.Write("callsums.cfg", config);
  dir.Write("callers.log", log);
  SetFileTime(dir.PathOf("callers.log"), LogTime());
}

size_t CountOf(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A normal end: the line count and the farewell on the screen, no escape
// byte there, nothing on standard output.
void ExpectNormalRun(const ProgramRun& run, long lines) {
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Stderr.find('\x1B'), std::string::npos) << "an escape byte reached the screen";
  EXPECT_NE(run.Stderr.find("\nProcessing Line: " + std::to_string(lines) + "\n"),
            std::string::npos)
      << run.Stderr;
  EXPECT_TRUE(run.Stderr.ends_with("\nCALLSUMS Finished, Have a Nice Day!!\n")) << run.Stderr;
}

// Both bulletins whole: a form feed first, then all their lines.
void ExpectWholeBulletins(const BoardDir& dir) {
  const std::string plain = dir.Read("plain.bul");
  const std::string ansi = dir.Read("ansi.bul");
  EXPECT_TRUE(plain.starts_with('\f') && CountOf(plain, "\r\n") == 22) << Printable(plain);
  EXPECT_TRUE(ansi.starts_with('\f') && CountOf(ansi, "\r\n") == 21) << Printable(ansi);
}

// The log as the stamp must leave it, by the plainest split: the StampLine,
// every line up to the first byte 26 (ended at CR LF, CR or LF) with CR LF,
// then the bytes from that 26.
std::string RewrittenByHand(std::string_view old, const std::string& stamp_line, long& lines) {
  const size_t text_size = std::min(old.find('\x1A'), old.size());
  std::string rewritten = stamp_line;
  lines = 1;
  size_t start = 0;
  while (start < text_size) {
    size_t end = start;
    while (end < text_size && old[end] != '\r' && old[end] != '\n') ++end;
    rewritten.append(old.substr(start, end - start)).append("\r\n");
    ++lines;
    start = end + 1;
    if (end < text_size && old[end] == '\r' && start < text_size && old[start] == '\n') ++start;
  }
  return rewritten.append(old.substr(text_size));
}

// Bytes from a fixed seed, so every run sees the same log. `without` is a
// byte left out.
std::string RandomBytes(size_t size, int without = -1) {
  std::mt19937 generator(19950307);
  std::string bytes;
  while (bytes.size() < size) {
    const char byte = static_cast<char>(generator() & 0xFF);
    if (byte != static_cast<char>(without)) bytes += byte;
  }
  return bytes;
}

TEST(BadInput, RandomLogsAreStampedWholeAndCounted) {
  const struct {
    const char* Name;
    std::string Log;
  } cases[] = {
      // Its first byte 26 comes soon: most of it is the raw tail.
      {"every byte value", RandomBytes(64 * 1024)},
      // Over two read buffers of lines of every kind, CR and LF included.
      {"no byte 26", RandomBytes(300 * 1024, 26)},
      {"CR and LF thick",
       [] {
         std::string log = RandomBytes(200 * 1024, 26);
         for (size_t i = 0; i < log.size(); i += 7) log[i] = i % 2 ? '\r' : '\n';
         return log;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    LayBoard(dir, kConfig, c.Log);
    long lines = 0;
    const std::string expected = RewrittenByHand(c.Log, kLogTimeStamp, lines);
    ASSERT_EQ(expected.find("called at"), std::string::npos) << "the seed made a call line";
    ASSERT_EQ(c.Log.find(">>> This"), std::string::npos) << "the seed made a stamp";
    const ProgramRun run = RunProgram(dir);
    // Counted by the log's own line ends, an LF alone being one.
    ExpectNormalRun(run, CountByTableWalk(expected).LinesRead);
    ExpectWholeBulletins(dir);
    EXPECT_TRUE(dir.Read("callers.log") == expected) << "the rewritten log differs";
    EXPECT_TRUE(SameTime(FileFacts(dir.PathOf("callers.log")).st_mtim, LogTime()));
    EXPECT_EQ(NamesIn(dir.Path), kBoardFiles);
  }
}

struct OddLog {
  const char* Name;
  std::string Log;
  std::string Rewritten;  // the log after the first run
  long Lines;             // the StampLine included
  std::string StartDate;  // as the bulletins show it
};

// The log keeps every byte; what the stamp copies from a call line, and the
// start date read back from a stamp, show a control byte as "?".
TEST(BadInput, OddBytesStayInTheLogAndNoControlByteReachesStampOrBulletin) {
  const std::string call = "Joe called at 01:02:03 on 04-05-06\r\n";
  // "called at " is 10 bytes, the time 8, " on " 4, the date 8.
  const std::string escape_time = "\x1B[2J\x1B[1m";
  const std::string escape_date = "\x1B[5m\a\f\x1B[";
  const OddLog cases[] = {
      {"NUL bytes in lines and after the call line", "a\0b\r\n\0\r\n"s + call + "\0\r\n"s,
       StampLineOf("01:02:03", "04-05-06") + "a\0b\r\n\0\r\n"s + call + "\0\r\n"s, 5, "04-05-06"},
      {"NUL bytes in the call line's time", "Joe called at 01:\0\0:03 on 04-05-06\r\n"s,
       StampLineOf("01:??:03", "04-05-06") + "Joe called at 01:\0\0:03 on 04-05-06\r\n"s, 2,
       "04-05-06"},
      {"byte 26 first", "\x1A" + call, kLogTimeStamp + "\x1A" + call, 1, "03-07-95"},
      {"only byte 26", "\x1A", kLogTimeStamp + "\x1A", 1, "03-07-95"},
      {"byte 26 between CR and LF", "one\r\x1A\ntwo\r\n", kLogTimeStamp + "one\r\n\x1A\ntwo\r\n", 2,
       "03-07-95"},
      {"byte 26 inside the call line's time",
       "Joe called at 01:02\x1A:03 on 04-05-06\r\nConnected at 2400 baud\r\n",
       StampLineOf("01:02   ", "        ") +
           "Joe called at 01:02\r\n\x1A:03 on 04-05-06\r\nConnected at 2400 baud\r\n",
       2, "        "},
      {"a lone LF, then a last CR", "a\nb\r", kLogTimeStamp + "a\r\nb\r\n", 3, "03-07-95"},
      {"every control byte but CR and 26: the LF ends a line",
       "\x01\x02\x03\x04\x05\x06\a\b\t\n\v\f\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"
       "\x1B\x1C\x1D\x1E\x1F\x7F\r\n",
       kLogTimeStamp +
           "\x01\x02\x03\x04\x05\x06\a\b\t\r\n\v\f\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18"
           "\x19\x1B\x1C\x1D\x1E\x1F\x7F\r\n",
       3, "03-07-95"},
      {"escape sequences in the call line's time and date",
       "Joe called at " + escape_time + " on " + escape_date + "0m\r\n",
       StampLineOf("?[2J?[1m", "?[5m???[") + "Joe called at " + escape_time + " on " +
           escape_date + "0m\r\n",
       2, "?[5m???["},
      {"a terminal title and a bell as the call's date",
       "Eve called at 18:02:45 on \x1B]0;PWN\a\r\n",
       StampLineOf("18:02:45", "?]0;PWN?") + "Eve called at 18:02:45 on \x1B]0;PWN\a\r\n", 2,
       "?]0;PWN?"},
      {"a stamp made elsewhere with control bytes in its date",
       StampLineOf("18:02:45", "\x1B]0;PWN\a") + "Eve called at 18:02:45\r\n",
       StampLineOf("18:02:45", "\x1B]0;PWN\a") + "Eve called at 18:02:45\r\n", 2, "?]0;PWN?"},
  };
  for (const OddLog& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    LayBoard(dir, kConfig, c.Log);
    for (int run_number = 1; run_number <= 2; ++run_number) {
      SCOPED_TRACE(run_number);
      const ProgramRun run = RunProgram(dir);
      ExpectNormalRun(run, c.Lines);
      ExpectWholeBulletins(dir);
      EXPECT_EQ(Printable(dir.Read("callers.log")), Printable(c.Rewritten));
      EXPECT_NE(dir.Read("plain.bul").find("Statistical Information from " + c.StartDate + " to "),
                std::string::npos)
          << Printable(dir.Read("plain.bul"));
      // Only the bulletins' own form feed and colour sequences.
      EXPECT_EQ(dir.Read("plain.bul").find_first_of("\x1B\a"), std::string::npos);
      EXPECT_EQ(dir.Read("ansi.bul").find_first_of("\a\x7F"), std::string::npos);
      EXPECT_EQ(dir.Read("ansi.bul").find("\x1B]"), std::string::npos);
      EXPECT_EQ(NamesIn(dir.Path), kBoardFiles);
    }
  }
}

// A log of head, `fill` times 'x', and tail, written and compared a chunk at
// a time.
struct BigLog {
  std::string Head;
  size_t Fill = 0;
  std::string Tail;
};

constexpr size_t kChunk = 1 << 20;

void WriteBigLog(const std::string& path, const BigLog& log) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const std::string chunk(kChunk, 'x');
  fwrite(log.Head.data(), 1, log.Head.size(), file);
  for (size_t left = log.Fill; left > 0;) {
    const size_t now = std::min(left, kChunk);
    fwrite(chunk.data(), 1, now, file);
    left -= now;
  }
  fwrite(log.Tail.data(), 1, log.Tail.size(), file);
  ASSERT_EQ(fclose(file), 0);
}

bool HoldsBigLog(const std::string& path, const BigLog& log) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string chunk(std::max(kChunk, log.Head.size() + log.Tail.size() + 1), '\0');
  bool same = fread(chunk.data(), 1, log.Head.size(), file) == log.Head.size() &&
              chunk.compare(0, log.Head.size(), log.Head) == 0;
  for (size_t left = log.Fill; same && left > 0;) {
    const size_t now = std::min(left, kChunk);
    same = fread(chunk.data(), 1, now, file) == now &&
           std::all_of(chunk.begin(), chunk.begin() + static_cast<long>(now),
                       [](char c) { return c == 'x'; });
    left -= now;
  }
  same = same && fread(chunk.data(), 1, chunk.size(), file) == log.Tail.size() &&
         chunk.compare(0, log.Tail.size(), log.Tail) == 0;
  fclose(file);
  return same;
}

// What the program may hold at its peak: its buffers and the screen, a few
// MiB; under AddressSanitizer also the sanitizer's own tables.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryBoundKib = 64 * 1024;
#else
constexpr long kMemoryBoundKib = 32 * 1024;
#endif
// How much more than on a one-line log the program may hold.
constexpr long kMemoryGrowthKib = 8 * 1024;

TEST(BadInput, AHundredMegabyteLineKeepsMemoryFlat) {
  // The most counting threads for every run, the one-line log's too, so
  // that only the length of the line differs between the measurements.
  setenv("CALLSUMS_THREADS", "16", 1);
  BoardDir small;
  LayBoard(small, kConfig, kStampLine);
  const ProgramRun baseline = RunMeasuredProgram(small);
  ASSERT_EQ(baseline.ExitCode, 0);

  const std::string call = "Joe called at 10:11:12 on 01-02-95 ";
  const std::string tail = "\r\nConnected at 2400 baud\r\n";
  const struct {
    const char* Name;
    BigLog Log;
    BigLog After;
  } cases[] = {
      {"counted only: the log is stamped",
       {kStampLine + call, 100'000'000, tail},
       {kStampLine + call, 100'000'000, tail}},
      {"rewritten, then counted",
       {call, 100'000'000, tail},
       {StampLineOf("10:11:12", "01-02-95") + call, 100'000'000, tail}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    dir.Write("callsums.cfg", kConfig);
    WriteBigLog(dir.PathOf("callers.log"), c.Log);
    const ProgramRun run = RunMeasuredProgram(dir);
    ExpectNormalRun(run, 3);
    ExpectWholeBulletins(dir);
    EXPECT_NE(dir.Read("plain.bul").find("1200/2400 Connects....    1"), std::string::npos);
    EXPECT_TRUE(HoldsBigLog(dir.PathOf("callers.log"), c.After)) << "the log differs";
    EXPECT_EQ(NamesIn(dir.Path), kBoardFiles);
    EXPECT_LT(run.PeakKib, kMemoryBoundKib);
    EXPECT_LT(run.PeakKib, baseline.PeakKib + kMemoryGrowthKib)
        << "a one-line log took " << baseline.PeakKib << " KiB";
  }
  unsetenv("CALLSUMS_THREADS");
}

// The bulletins of a run on a stamped log of one line: the committed
// all-zero bulletins with `name` for the board's name.
::testing::AssertionResult IsZeroBulletin(const char* data, const std::string& name,
                                          const std::string& actual, const std::string& day_before,
                                          const std::string& day_after) {
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  for (const std::string& day : {day_before, day_after}) {
    std::string pattern = LoadBulletinPattern(data, day);
    const size_t at = pattern.find("The Dusty Modem");
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no name in " << data;
    pattern.replace(at, 15, name);
    result = MatchesBulletin(pattern, actual);
    if (result) return result;
  }
  return result;
}

struct ConfigCase {
  const char* Name;
  std::string BbsName;  // 15 bytes, as long as the name in the committed bulletins
  std::string Skipped;
  std::string PlainPath;
  std::string AnsiPath;
  std::string Folder;                // made before the run, unless empty
  std::vector<std::string> Entries;  // the board's files after the run
};

TEST(BadInput, ConfigurationBytesReachTheBulletinsUnchanged) {
  const ConfigCase cases[] = {
      {"control bytes and escape sequences in the name", "Dust\f\x1B[5m\aModem",
       "\x1B[2J\x1B]0;title\a\0"s, "plain.bul", "ansi.bul", "", kBoardFiles},
      {"blanks in the paths",
       "The Dusty Modem",
       "",
       "my bulletins/plain bull.txt",
       " ansi.ans",
       "my bulletins",
       {" ansi.ans", "callers.log", "callsums.cfg", "my bulletins"}},
      {"control bytes in the paths",
       "The Dusty Modem",
       "",
       "plain\x1B[1m.bul",
       "ansi\a\t.bul",
       "",
       {"ansi\a\t.bul", "callers.log", "callsums.cfg", "plain\x1B[1m.bul"}},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(c.BbsName.size(), 15u);
    BoardDir dir;
    LayBoard(dir,
             c.BbsName + "\r\n" + c.Skipped + "\r\n" + c.PlainPath + "\r\n" + c.AnsiPath + "\r\n",
             kStampLine);
    if (!c.Folder.empty()) std::filesystem::create_directory(dir.PathOf(c.Folder));
    const std::string day_before = Today();
    const ProgramRun run = RunProgram(dir);
    const std::string day_after = Today();
    ExpectNormalRun(run, 1);
    EXPECT_TRUE(
        IsZeroBulletin("plain_zeros.txt", c.BbsName, dir.Read(c.PlainPath), day_before, day_after));
    EXPECT_TRUE(
        IsZeroBulletin("ansi_zeros.txt", c.BbsName, dir.Read(c.AnsiPath), day_before, day_after));
    EXPECT_EQ(NamesIn(dir.Path), c.Entries);
  }
}

// What a board folder holds, name by name, with each file's bytes and time.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : NamesIn(folder)) {
    const std::string path = folder + "/" + name;
    const struct stat st = FileFacts(path);
    std::string& entry = entries[name];
    if (S_ISLNK(st.st_mode)) {
      entry = "link to " + std::filesystem::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
      entry = "folder";
    } else if (S_ISCHR(st.st_mode)) {
      entry = "device " + std::to_string(st.st_rdev);
    } else if (S_ISFIFO(st.st_mode)) {
      entry = "named pipe";
    } else {
      entry = "file of " + std::to_string(st.st_mtim.tv_sec) + "." +
              std::to_string(st.st_mtim.tv_nsec) + ": " + Printable(ReadFileBytes(path));
    }
  }
  return entries;
}

const char kLogNotFound[] = "CALLERS.LOG not Found!!\nCallsums Halting!!!,\n";

struct BrokenBoard {
  const char* Name;
  std::function<void(const BoardDir&)> Break;
  int ExitCode;
  std::string Report;  // on standard output
  std::string Window;  // the status window's rows at the end
};

// A board with an unstamped log and last night's bulletins, broken in one way.
void LayBrokenBoard(const BoardDir& dir, const BrokenBoard& board) {
  LayBoard(dir, kConfig, "Joe called at 01:02:03 on 04-05-06\r\n");
  dir.Write("plain.bul", "last night's plain bulletin\r\n");
  dir.Write("ansi.bul", "last night's ANSI bulletin\r\n");
  board.Break(dir);
}

void ExpectBrokenRun(const BoardDir& dir, const BrokenBoard& board) {
  const std::map<std::string, std::string> before = Snapshot(dir.Path);
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, board.ExitCode);
  EXPECT_EQ(run.Stdout, board.Report);
  EXPECT_EQ(WindowRows(run.Stderr), board.Window) << run.Stderr;
  EXPECT_EQ(Snapshot(dir.Path), before) << "the run changed the board";
}

void ReplaceByFolder(const BoardDir& dir, const char* name) {
  std::filesystem::remove(dir.PathOf(name));
  std::filesystem::create_directory(dir.PathOf(name));
}

void ReplaceByLink(const BoardDir& dir, const char* name, const char* target) {
  std::filesystem::remove(dir.PathOf(name));
  std::filesystem::create_symlink(target, dir.PathOf(name));
}

TEST(BadInput, FoldersAndLinksWhereFilesBelongStopTheRunAndTouchNothing) {
  const BrokenBoard boards[] = {
      {"callers.log is a folder", [](const BoardDir& d) { ReplaceByFolder(d, "callers.log"); }, 0,
       "", kLogNotFound},
      {"callsums.cfg is a folder", [](const BoardDir& d) { ReplaceByFolder(d, "callsums.cfg"); }, 0,
       "", "CALLSUMS.CFG not Found!!\nCallsums Halting!!!\n"},
      {"callers.log links to nothing",
       [](const BoardDir& d) { ReplaceByLink(d, "callers.log", "gone/callers.log"); }, 0, "",
       kLogNotFound},
      {"callers.log links to itself",
       [](const BoardDir& d) { ReplaceByLink(d, "callers.log", "callers.log"); }, 0, "",
       kLogNotFound},
      {"callsums.cfg links to nothing",
       [](const BoardDir& d) { ReplaceByLink(d, "callsums.cfg", "gone.cfg"); }, 0, "",
       "CALLSUMS.CFG not Found!!\nCallsums Halting!!!\n"},
  };
  for (const BrokenBoard& board : boards) {
    SCOPED_TRACE(board.Name);
    BoardDir dir;
    LayBrokenBoard(dir, board);
    ExpectBrokenRun(dir, board);
  }
}

// A device where the log belongs cannot take a rewrite: renaming a new log
// over it would put a plain file in the device's place.
TEST(BadInput, ALogThatIsADeviceIsNeverReplaced) {
  BoardDir probe;
  const std::string node = probe.PathOf("null");
  const int opened =
      mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? open(node.c_str(), O_RDONLY) : -1;
  if (opened < 0) GTEST_SKIP() << "cannot make and open a device node here";
  close(opened);
  const auto make_device = [](const BoardDir& d, const char* name) {
    ASSERT_EQ(mknod(d.PathOf(name).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    SetFileTime(d.PathOf(name), LogTime());
  };
  // The device reads as an empty log, so it needs a stamp: the run gets as
  // far as showing it.
  const std::string shown =
      "Writing Date in Callers.log, One Moment.......\n"
      ">>> This callers log was started at 09:05:04 on 03-07-95. <<< *CALLSUMS* v2.6\n";
  const BrokenBoard boards[] = {
      {"callers.log is a device",
       [&](const BoardDir& d) {
         std::filesystem::remove(d.PathOf("callers.log"));
         make_device(d, "callers.log");
       },
       5, "Runtime error 005 at 0002:0019.\r\n", shown},
      {"callers.log links to a device",
       [&](const BoardDir& d) {
         make_device(d, "null");
         ReplaceByLink(d, "callers.log", "null");
       },
       5, "Runtime error 005 at 0002:0019.\r\n", shown},
  };
  for (const BrokenBoard& board : boards) {
    SCOPED_TRACE(board.Name);
    BoardDir dir;
    LayBrokenBoard(dir, board);
    ExpectBrokenRun(dir, board);
  }
}

// Should the run wait at the open of a named pipe, the pipe's other end is
// opened after a minute, so that the test fails rather than hangs.
struct PipeUnblocker {
  explicit PipeUnblocker(std::string pipe) {
    Thread = std::thread([this, pipe = std::move(pipe)] {
      std::unique_lock<std::mutex> lock(Mutex);
      if (Done.wait_for(lock, std::chrono::seconds(60), [this] { return Finished; })) return;
      const int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
      const timespec pause{0, 100 * 1000 * 1000};
      nanosleep(&pause, nullptr);
      if (fd >= 0) close(fd);
    });
  }
  ~PipeUnblocker() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Finished = true;
    }
    Done.notify_one();
    Thread.join();
  }
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  std::thread Thread;
};

void ReplaceByPipe(const BoardDir& dir, const char* name) {
  std::filesystem::remove(dir.PathOf(name));
  ASSERT_EQ(mkfifo(dir.PathOf(name).c_str(), 0666), 0);
  SetFileTime(dir.PathOf(name), LogTime());
}

// A named pipe where a board file belongs: the run is never held up at its
// open (a cron job would hang for good, holding the board). A pipe log with
// nothing at its other end reads as an empty log that cannot be rewritten; a
// pipe bulletin that a program reads gets the whole bulletin through the pipe,
// and stays a pipe. (A pipe bulletin no one reads fails after the stall
// bound, tested in-process with a short bound in bulletin_file_stream_test.)
TEST(BadInput, ANamedPipeWhereABoardFileBelongsNeverHoldsTheRunUp) {
  const std::string shown =
      "Writing Date in Callers.log, One Moment.......\n"
      ">>> This callers log was started at 09:05:04 on 03-07-95. <<< *CALLSUMS* v2.6\n";
  {
    SCOPED_TRACE("callers.log is a named pipe");
    BoardDir dir;
    const BrokenBoard board{"", [](const BoardDir& d) { ReplaceByPipe(d, "callers.log"); }, 5,
                            "Runtime error 005 at 0002:0019.\r\n", shown};
    LayBrokenBoard(dir, board);
    PipeUnblocker unblocker(dir.PathOf("callers.log"));
    ExpectBrokenRun(dir, board);
  }
  {
    SCOPED_TRACE("plain.bul is a named pipe that a program reads");
    BoardDir twin;  // the same board with a plain file, for the bytes expected
    LayBoard(twin, kConfig, kStampLine);
    ExpectNormalRun(RunProgram(twin), 1);
    BoardDir dir;
    LayBoard(dir, kConfig, kStampLine);
    ReplaceByPipe(dir, "plain.bul");
    const std::string pipe = dir.PathOf("plain.bul");
    std::string arrived;
    std::thread reader([&] {
      const int fd = open(pipe.c_str(), O_RDONLY);
      if (fd < 0) return;
      char buffer[4096];
      for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) arrived.append(buffer, got);
      close(fd);
    });
    const ProgramRun run = RunProgram(dir);
    // A reader still waiting at its open, should the run never open the pipe, is let go.
    if (const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
    reader.join();
    ExpectNormalRun(run, 1);
    EXPECT_EQ(Printable(arrived), Printable(twin.Read("plain.bul")));
    EXPECT_TRUE(S_ISFIFO(FileFacts(pipe).st_mode)) << "the pipe was replaced";
    const std::string ansi = dir.Read("ansi.bul");  // its colours differ run to run
    EXPECT_TRUE(ansi.starts_with('\f') && CountOf(ansi, "\r\n") == 21) << Printable(ansi);
    EXPECT_EQ(NamesIn(dir.Path), kBoardFiles);
  }
}

TEST(BadInput, ALogThatIsALinkStaysALinkToTheStampedLog) {
  const std::string old_log = "Joe called at 01:02:03 on 04-05-06\r\nConnected at 2400 baud";
  const std::string stamped = StampLineOf("01:02:03", "04-05-06") + old_log + "\r\n";
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute link" : "relative link");
    BoardDir dir;
    std::filesystem::create_directory(dir.PathOf("logs"));
    LayBoard(dir, kConfig, "");
    dir.Write("logs/real.log", old_log);
    SetFileTime(dir.PathOf("logs/real.log"), LogTime());
    const std::string target = absolute ? dir.PathOf("logs/real.log") : "logs/real.log";
    ReplaceByLink(dir, "callers.log", target.c_str());
    for (int run_number = 1; run_number <= 2; ++run_number) {
      SCOPED_TRACE(run_number);
      const ProgramRun run = RunProgram(dir);
      ExpectNormalRun(run, 3);
      ExpectWholeBulletins(dir);
      EXPECT_EQ(Snapshot(dir.Path)["callers.log"], "link to " + target);
      EXPECT_EQ(dir.Read("logs/real.log"), stamped);
      EXPECT_TRUE(SameTime(FileFacts(dir.PathOf("logs/real.log")).st_mtim, LogTime()));
      EXPECT_EQ(NamesIn(dir.PathOf("logs")), std::vector<std::string>{"real.log"});
      EXPECT_EQ(NamesIn(dir.Path), (std::vector<std::string>{"ansi.bul", "callers.log",
                                                             "callsums.cfg", "logs", "plain.bul"}));
    }
  }
}

}  // namespace
