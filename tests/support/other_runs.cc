/*
 * Forks children that run the program, or a test's own function, under another user or with a
 * broken standard output. Output goes to temporary files that are read back and removed once the
 * child has ended, so a long output cannot block it as a full pipe would.
 */
#include "support/other_runs.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

bool BecomeOtherUser() {
  // Groups go first and the user last: once the user id is given up, the process may no longer
  // change its groups.
  return setgroups(0, nullptr) == 0 && setresgid(kOtherGroup, kOtherGroup, kOtherGroup) == 0 &&
         setresuid(kOtherUser, kOtherUser, kOtherUser) == 0;
}

int WaitFor(pid_t child) {
  int wait_status = 0;
  if (waitpid(child, &wait_status, 0) != child) return -1;
  // A death by signal comes back negative, so SIGPIPE (13) gives -13 and cannot pass for an exit
  // code.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
}

std::string TakeFile(int fd, char* name) {
  lseek(fd, 0, SEEK_SET);
  close(fd);
  std::string bytes = ReadFileBytes(name);
  unlink(name);
  return bytes;
}

}  // namespace

ProgramRun RunProgramWith(const BoardDir& dir, const RunSetting& setting) {
  char out_name[] = "/tmp/callsums-out-XXXXXX";
  char err_name[] = "/tmp/callsums-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  int closed_pipe[2] = {-1, -1};
  if (setting.StdoutClosed) {
    EXPECT_EQ(pipe(closed_pipe), 0);
    close(closed_pipe[0]);  // the reader is gone before the program starts
  }
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    // The program must meet the pipe as a cron job would, not with SIGPIPE
    // ignored on its behalf by this process.
    signal(SIGPIPE, SIG_DFL);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(setting.StdoutClosed ? closed_pipe[1] : out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    // The folder is entered and the output files are opened before the user changes, so the other
    // user needs no right to open them.
    if (chdir(dir.Path.c_str()) != 0) _exit(126);
    if (setting.AsOtherUser && !BecomeOtherUser()) _exit(126);
    execl(CALLSUMS_BINARY, "callsums", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (setting.StdoutClosed) close(closed_pipe[1]);
  ProgramRun run;
  run.ExitCode = WaitFor(child);
  run.Stdout = TakeFile(out_fd, out_name);
  SplitStandardError(TakeFile(err_fd, err_name), run);
  return run;
}

bool AsOtherUser(const std::function<bool()>& act) {
  const pid_t child = fork();
  // _exit skips the exit handlers and stream buffers copied from the test process, which would
  // otherwise run or be flushed twice.
  if (child == 0) _exit(BecomeOtherUser() && act() ? 0 : 1);
  return WaitFor(child) == 0;
}

std::string WhyNotOtherUser() {
  if (geteuid() != 0) return "needs root to act as another user";
  if (!AsOtherUser([] { return access(CALLSUMS_BINARY, X_OK) == 0; })) {
    return "the other user cannot run " CALLSUMS_BINARY;
  }
  return "";
}

void GiveToOtherUser(const std::string& path) {
  EXPECT_EQ(lchown(path.c_str(), kOtherUser, kOtherGroup), 0) << path;
}
