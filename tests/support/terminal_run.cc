/*
 * Runs the program on a pseudo-terminal with three processes: the test, a session leader and the
 * program. The test drains the master and lets the action act on the output, while the leader
 * waits for the program and sends its wait status down one pipe. A second pipe holds the leader
 * until the test has taken the last output, the settings and the unread input.
 */
#include "support/terminal_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

std::string LongLog(size_t lines) {
  std::string log = kTerminalStampLine;
  // Each line is four bytes, so 20,000,000 lines take 80,000,000, reserved at once to avoid
  // regrowth.
  log.reserve(log.size() + 4 * lines);
  for (size_t line = 0; line < lines; ++line) log += "Upl\r";
  return log;
}

namespace {

void DrainInto(int master, std::string& output, int timeout_ms) {
  char buffer[65536];
  pollfd ready{master, POLLIN, 0};
  while (poll(&ready, 1, timeout_ms) > 0) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return;
    output.append(buffer, static_cast<size_t>(got));
    // Only the first poll waits; later rounds take what is already there and stop when nothing is
    // ready.
    timeout_ms = 0;
  }
}

// Standard output goes to a file; standard error to the terminal, as typed
// at a prompt, unless the options send it to a file.
void RunProgramIn(const BoardDir& dir, const std::string& slave_name,
                  const TerminalOptions& options) {
  dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
  dup2(open(dir.PathOf("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
  const std::string err_path = options.StderrToFile ? dir.PathOf("stderr.txt") : slave_name;
  dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
  // An ignored signal stays ignored across execl, so the program starts that way.
  if (options.IgnoreHangUp) signal(SIGHUP, SIG_IGN);
  if (chdir(dir.Path.c_str()) != 0) _exit(126);
  execl(CALLSUMS_BINARY, "callsums", static_cast<char*>(nullptr));
  _exit(127);
}

// The terminal is hung up once the process that leads its session ends, so a
// go-between leads it: it runs the program, reports how it ended and waits
// until the test has looked at the terminal.
[[noreturn]] void LeadSession(const std::string& slave_name, const BoardDir& dir,
                              const TerminalOptions& options, int status_out, int release_in) {
  setsid();
  const int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
  if (tty < 0) _exit(126);
  close(tty);
  const pid_t program = fork();
  if (program == 0) {
    close(status_out);
    close(release_in);
    RunProgramIn(dir, slave_name, options);
  }
  // Ctrl-C on the terminal reaches the leader too, which must live to report. This comes after the
  // fork, so the program does not inherit it.
  for (int signal_number : {SIGINT, SIGHUP, SIGQUIT}) signal(signal_number, SIG_IGN);
  int wait_status = 0;
  waitpid(program, &wait_status, 0);
  if (write(status_out, &wait_status, sizeof wait_status) != sizeof wait_status) _exit(1);
  char ignored;
  // Nothing is written to this pipe: the read returns 0 once the test closes its end.
  while (read(release_in, &ignored, 1) > 0) {
  }
  _exit(0);
}

}  // namespace

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool RunOnTerminal(const BoardDir& dir, const TerminalOptions& options, TerminalRun& run) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  const std::string slave_name = ptsname(master);
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  ioctl(master, TIOCSWINSZ, &size);
  // The test's own view of the terminal, for its settings and typed input.
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  int status_pipe[2];
  int release_pipe[2];
  if (slave < 0 || pipe(status_pipe) != 0 || pipe(release_pipe) != 0) return false;
  tcgetattr(slave, &run.Before);
  const pid_t leader = fork();
  if (leader == 0) {
    close(master);
    close(slave);
    close(status_pipe[0]);
    // A copy left open here would keep the leader's own read from ever seeing end of file.
    close(release_pipe[1]);
    LeadSession(slave_name, dir, options, status_pipe[1], release_pipe[0]);
  }
  // With this copy closed, a leader that dies early gives end of file: the poll wakes, the read
  // falls short and wait_status becomes -1.
  close(status_pipe[1]);
  close(release_pipe[0]);
  bool reading = true;
  int wait_status = 0;
  for (;;) {
    if (reading) {
      DrainInto(master, run.Output, 20);
      if (options.Action && !options.Action(run.Output, master)) {
        reading = false;
        close(master);
      }
    }
    pollfd ended{status_pipe[0], POLLIN, 0};
    // While reading, DrainInto does the waiting; afterwards this poll waits 20 ms, so the loop
    // does not spin.
    if (poll(&ended, 1, reading ? 0 : 20) > 0) {
      if (read(status_pipe[0], &wait_status, sizeof wait_status) != sizeof wait_status) {
        wait_status = -1;
      }
      break;
    }
  }
  // Takes what the program wrote between the last drain and its end.
  if (reading) DrainInto(master, run.Output, 0);
  run.ExitCode = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
  tcgetattr(slave, &run.After);
  ioctl(slave, FIONREAD, &run.UnreadInput);
  if (reading) close(master);
  // Must follow the terminal queries and precede waitpid, which would otherwise wait for a leader
  // that is still waiting for this close.
  close(release_pipe[1]);
  waitpid(leader, nullptr, 0);
  close(status_pipe[0]);
  close(slave);
  run.Stdout = ReadWhole(dir.PathOf("stdout.txt"));
  run.Stderr = ReadWhole(dir.PathOf("stderr.txt"));
  return true;
}

void ExpectSameSettings(const termios& before, const termios& after) {
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
}

// The size must match the window set in RunOnTerminal.
FakeTerminal Shown(const std::string& output) {
  FakeTerminal terminal = MakeFakeTerminal(80, 25);
  FeedFakeTerminal(terminal, output);
  return terminal;
}
