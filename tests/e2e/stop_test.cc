// A stop signal ends the run wherever it is, a read that waits or a line
// that never ends included; a device is read no further than its bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "support/board_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kConfig[] = "Test Board\r\n\r\nstats.txt\r\nstats.ans\r\n";
const char kStampLine[] =
    ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n";
// Far above the 100 ms the stop takes, so that a loaded machine never fails it.
constexpr int kStopBoundMs = 2000;

// Polls `ready` for up to 30 s.
bool WaitFor(const std::function<bool()>& ready) {
  const auto give_up = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < give_up) {
    if (ready()) return true;
    usleep(1000);
  }
  return false;
}

// The main thread is blocked in a read of the named pipe `name`.
bool WaitsToRead(pid_t program, const std::string& name) {
  const std::string proc = "/proc/" + std::to_string(program);
  std::istringstream st(ReadFileBytes(proc + "/syscall"));
  long call = -1;
  std::string fd;
  if (!(st >> call >> fd) || call != SYS_read) return false;
  char target[4096];
  const std::string link = proc + "/fd/" + std::to_string(std::stol(fd, nullptr, 16));
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  return length > 0 && std::string(target, static_cast<size_t>(length)).ends_with("/" + name);
}

// The program has read more than `bytes`.
// Read past `bytes`, or mapped a window of the log from past them (the
// count maps a large log a window at a time).
bool HasRead(pid_t program, long long bytes) {
  std::istringstream io(ReadFileBytes("/proc/" + std::to_string(program) + "/io"));
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:" && value > bytes) return true;
  }
  std::istringstream maps(ReadFileBytes("/proc/" + std::to_string(program) + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, modes, offset;
    fields >> range >> modes >> offset;
    if (line.ends_with("/callers.log") && std::stoll(offset, nullptr, 16) > bytes) return true;
  }
  return false;
}

void MakeFifo(const BoardDir& dir, const char* name) {
  ASSERT_EQ(mkfifo(dir.PathOf(name).c_str(), 0600), 0);
}

// A sparse file: `head`, then zeros, no CR, up to `size` bytes.
void MakeSparse(const BoardDir& dir, const char* name, const std::string& head, off_t size) {
  dir.Write(name, head);
  ASSERT_EQ(truncate(dir.PathOf(name).c_str(), size), 0);
}

struct StopCase {
  const char* Case;
  int Signal;
  const char* Words;  // the transcript's last line
  std::function<void(const BoardDir&, int& writer)> Lay;  // may open a silent writer
  std::function<bool(pid_t)> Busy;                          // the program is where it must stop
};

bool WaitsToReadLog(pid_t program) { return WaitsToRead(program, "callers.log"); }
bool WaitsToReadConfig(pid_t program) { return WaitsToRead(program, "callsums.cfg"); }

TEST(Stop, ASignalEndsTheRunWithTheBreakPathWhereverItReads) {
  const auto silent_fifo = [](const char* name) {
    return [name](const BoardDir& dir, int& writer) {
      MakeFifo(dir, name);
      // Opened for writing too, so that the program's read waits and never ends.
      writer = open(dir.PathOf(name).c_str(), O_RDWR | O_CLOEXEC);
    };
  };
  const auto long_line = [](const std::string& head) {
    return [head](const BoardDir& dir, int&) {
      MakeSparse(dir, "callers.log", head, off_t{20} << 30);
    };
  };
  const auto read_far = [](pid_t program) { return HasRead(program, 512ll << 20); };
  const StopCase cases[] = {
      {"SIGTERM, callers.log a pipe that never writes", SIGTERM,
       "callsums: stopped by SIGTERM while reading the stamp of callers.log; it left callers.log "
       "as it was, no bulletin written\n",
       silent_fifo("callers.log"), WaitsToReadLog},
      {"SIGINT, callers.log a pipe that never writes", SIGINT,
       "callsums: stopped by SIGINT while reading the stamp of callers.log; it left callers.log "
       "as it was, no bulletin written\n",
       silent_fifo("callers.log"), WaitsToReadLog},
      {"SIGHUP, callers.log a pipe that never writes", SIGHUP,
       "callsums: stopped by SIGHUP while reading the stamp of callers.log; it left callers.log "
       "as it was, no bulletin written\n",
       silent_fifo("callers.log"), WaitsToReadLog},
      {"SIGTERM, callsums.cfg a pipe that never writes", SIGTERM,
       "callsums: stopped by SIGTERM while reading callsums.cfg; it left callers.log as it was, "
       "no bulletin written\n",
       silent_fifo("callsums.cfg"), WaitsToReadConfig},
      {"SIGTERM, a 20 GB first line without CR, unstamped", SIGTERM,
       "callsums: stopped by SIGTERM while reading the stamp of callers.log; it left callers.log "
       "as it was, no bulletin written\n",
       long_line(""), read_far},
      {"SIGTERM, a 20 GB line without CR after the stamp", SIGTERM,
       "callsums: stopped by SIGTERM while counting callers.log; it left callers.log as it was, "
       "no bulletin written\n",
       long_line(kStampLine), read_far},
  };
  for (const StopCase& c : cases) {
    for (const char* threads : {"1", "4"}) {
      BoardDir dir;
      if (std::string(c.Case).find("callsums.cfg") == std::string::npos) {
        dir.Write("callsums.cfg", kConfig);
      } else {
        dir.Write("callers.log", kStampLine);
      }
      int writer = -1;
      c.Lay(dir, writer);
      setenv("CALLSUMS_THREADS", threads, 1);
      CollectedProgram program = StartCollectedProgram(dir);
      unsetenv("CALLSUMS_THREADS");
      const bool busy = WaitFor([&] { return c.Busy(program.Pid); });
      const auto signalled = Clock::now();
      kill(program.Pid, c.Signal);
      const ProgramRun run = WaitForCollectedProgram(program);
      const auto taken = std::chrono::duration_cast<std::chrono::microseconds>(
                             Clock::now() - signalled).count();
      if (writer >= 0) close(writer);
      std::printf("%s, %s thread(s): ended %.1f ms after the signal\n", c.Case, threads,
                  static_cast<double>(taken) / 1000);
      EXPECT_TRUE(busy) << c.Case << ": the program never got there";
      EXPECT_EQ(run.ExitCode, 255) << c.Case << run.Stdout << run.Words;
      EXPECT_EQ(run.Stdout, "") << c.Case;
      EXPECT_TRUE(run.Stderr.ends_with("^C\n")) << c.Case << run.Stderr;
      EXPECT_EQ(run.Words, c.Words) << c.Case;
      EXPECT_LT(taken, kStopBoundMs * 1000) << c.Case;
      // Nothing left of the run: no bulletin, no helper file beside the log.
      for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name == "callsums.cfg" || name == "callers.log") << c.Case << ": " << name;
      }
    }
  }
}

// The main thread waits for room in the pipe that `reader` reads, which
// holds all it can: the writes there go after a wait in poll.
bool WaitsToWrite(pid_t program, int reader) {
  std::istringstream st(ReadFileBytes("/proc/" + std::to_string(program) + "/syscall"));
  long call = -1;
  int held = 0;
  return st >> call && (call == SYS_poll || call == SYS_ppoll) &&
         ioctl(reader, FIONREAD, &held) == 0 && held >= fcntl(reader, F_GETPIPE_SZ) - 4096;
}

// The program has ended and waits to be reaped.
bool HasEnded(pid_t program) {
  const std::string st = ReadFileBytes("/proc/" + std::to_string(program) + "/stat");
  const size_t close = st.rfind(')');
  return close == std::string::npos || st.compare(close, 3, ") Z") == 0;
}

// The JSON of calls a hundred years apart, far more than a pipe holds, sent
// to a pipe whose reader never reads: a stop ends the write that waits.
TEST(Stop, ASignalEndsTheRunWhileAWriteWaits) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    BoardDir dir;
    dir.Write("callsums.cfg", kConfig);
    dir.Write("callers.log", std::string(kStampLine) +
                                 "Ann called at 10:00:00 on 01-01-80\r\n"
                                 "Bob called at 10:00:00 on 12-31-79\r\n");
    MakeFifo(dir, "stats.json");
    const int reader = open(dir.PathOf("stats.json").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    CollectedProgram program = StartCollectedProgram(dir, {"--json", "stats.json"});
    const bool busy = WaitFor([&] { return WaitsToWrite(program.Pid, reader); });
    const auto signalled = Clock::now();
    kill(program.Pid, signal);
    const pid_t pid = program.Pid;
    // A program that the signal does not end is ended here, so the test fails, not hangs.
    const bool ended = WaitFor([&] { return HasEnded(pid); });
    const auto taken =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
    if (!ended) kill(pid, SIGKILL);
    const ProgramRun run = WaitForCollectedProgram(program);
    close(reader);
    std::printf("signal %d, a write that waits: ended %lld ms after it\n", signal,
                static_cast<long long>(taken));
    EXPECT_TRUE(busy) << signal << ": the program never got there";
    EXPECT_EQ(run.ExitCode, 255) << signal << run.Stdout << run.Words;
    EXPECT_EQ(run.Stdout, "") << signal;
    EXPECT_TRUE(run.Stderr.ends_with("^C\n")) << signal << run.Stderr;
    EXPECT_EQ(run.Words, std::string("callsums: stopped by ") +
                             (signal == SIGTERM ? "SIGTERM" : "SIGHUP") +
                             " while writing the JSON figures stats.json; it left callers.log as "
                             "it was, the plain bulletin written, the ANSI bulletin written, the "
                             "JSON figures cut short on stats.json\n");
    EXPECT_LT(taken, kStopBoundMs) << signal;
  }
}

// The program has written more than `bytes`.
bool HasWritten(pid_t program, long long bytes) {
  std::istringstream io(ReadFileBytes("/proc/" + std::to_string(program) + "/io"));
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value > bytes;
  }
  return false;
}

// A first run stopped in its copy: the old log stays as it was, and the
// transcript's last line says so.
TEST(Stop, AStopInTheFirstRunsCopySaysTheLogIsAsItWas) {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  // Enough lines that the copy is still going when the signal comes.
  std::string block;
  while (block.size() < (1 << 20)) block += "Connected at 2400 baud, line of a long log\r\n";
  {
    const int fd = open(dir.PathOf("callers.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(write(fd, "Ann called at 10:00:00 on 01-01-95\r\n", 36), 36);
    for (int n = 0; n < 192; ++n) {
      ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
    close(fd);
  }
  const std::string before = ReadFileBytes(dir.PathOf("callers.log"));
  CollectedProgram program = StartCollectedProgram(dir);
  const bool busy = WaitFor([&] { return HasWritten(program.Pid, 4ll << 20); });
  kill(program.Pid, SIGTERM);
  const ProgramRun run = WaitForCollectedProgram(program);
  EXPECT_TRUE(busy) << "the copy never got going";
  EXPECT_EQ(run.ExitCode, 255) << run.Stdout << run.Words;
  EXPECT_EQ(run.Words,
            "callsums: stopped by SIGTERM during the first run's copy of callers.log; it left "
            "callers.log as it was, no bulletin written\n");
  EXPECT_TRUE(ReadFileBytes(dir.PathOf("callers.log")) == before);
  EXPECT_FALSE(dir.Exists("callers.tmp"));
  EXPECT_FALSE(dir.Exists("callers.bak"));
}

// Ctrl-C at the terminal: the terminal's line sends SIGINT, which the words
// call the break key. The program's standard error is a file, so that the
// transcript is kept as text, and the terminal only its controlling one.
TEST(Stop, TheBreakKeyAtTheTerminalIsNamedSo) {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  // A log that never says a word, so that the run waits in its read.
  MakeFifo(dir, "callers.log");
  const int writer = open(dir.PathOf("callers.log").c_str(), O_RDWR | O_CLOEXEC);
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    close(writer);
    GTEST_SKIP() << "no pseudo-terminal to be had";
  }
  const std::string line = ptsname(terminal);
  const std::string err_name = dir.PathOf("err");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    // The session's first terminal opened becomes its controlling one.
    const int slave = open(line.c_str(), O_RDWR);
    const int err_fd = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(slave, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    if (chdir(dir.Path.c_str()) != 0) _exit(126);
    execl(CALLSUMS_BINARY, "callsums", static_cast<char*>(nullptr));
    _exit(127);
  }
  const bool busy = WaitFor([&] { return WaitsToReadLog(child); });
  ASSERT_EQ(write(terminal, "\x03", 1), 1);
  const int exit_code = WaitForProgram(child);
  close(terminal);
  close(writer);
  ProgramRun run;
  SplitStandardError(ReadFileBytes(err_name), run);
  EXPECT_TRUE(busy) << "the program never got there";
  EXPECT_EQ(exit_code, 255) << run.Words;
  EXPECT_EQ(run.Words,
            "callsums: stopped by the break key (Ctrl-C) while reading the stamp of callers.log; "
            "it left callers.log as it was, no bulletin written\n");
}

// /dev/zero has no line end and never ends: as the log or the configuration
// it is read up to the bound, and the run fails there with the report. Run
// as the board's user: root refuses a configuration that everyone may write
// before it reads a byte of it.
TEST(Stop, ADeviceIsReadNoFurtherThanItsBound) {
  const struct {
    const char* Name;
    const char* Report;
    const char* Words;
  } cases[] = {
      {"callers.log", "Runtime error 162 at 0002:0014.\r\n",
       "callsums: cannot read all of callers.log: it is not a plain file, and such a one is "
       "read no further than 64 MiB\n"},
      {"callsums.cfg", "Runtime error 162 at 0001:0014.\r\n",
       "callsums: cannot read all of callsums.cfg: it is not a plain file, and such a one is "
       "read no further than 64 KiB\n"},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    dir.Write("callsums.cfg", kConfig);
    dir.Write("callers.log", kStampLine);
    std::filesystem::remove(dir.PathOf(c.Name));
    std::filesystem::create_symlink("/dev/zero", dir.PathOf(c.Name));
    // The other user may enter the board, and write the files there.
    ASSERT_EQ(chmod(dir.Path.c_str(), 0777), 0);
    for (const char* name : {"callsums.cfg", "callers.log"}) {
      if (std::string_view(name) != c.Name) chmod(dir.PathOf(name).c_str(), 0666);
    }
    bool possible = true;
    const ProgramRun run = RunProgramUnprivileged(dir, possible);
    chmod(dir.Path.c_str(), 0700);
    if (!possible) GTEST_SKIP() << "no other user to run as";
    EXPECT_EQ(run.ExitCode, 162) << c.Name;
    EXPECT_EQ(run.Stdout, c.Report) << c.Name;
    EXPECT_EQ(run.Words, c.Words) << c.Name;
    EXPECT_FALSE(dir.Exists("stats.txt")) << c.Name;
  }
}

}  // namespace
