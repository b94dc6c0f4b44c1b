/*
 * Gives a test a scratch board folder, runs the built callsums in it and hands back how it ended
 * and what it printed. Each start goes through SpawnProgram, which forks, sets up the child's
 * descriptors and identity, and execs. Collected output goes to temporary files, not pipes, so a
 * child cannot stall on a full pipe while the test does something else. Waiting reaps the child
 * first, then reads those files back and splits standard error. The identity and lease settings
 * are globals that the child sees through fork, so they must be set before the start.
 */
#include "support/board_dir.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <grp.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string ReadAllFrom(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // Zero is the end of the file and a negative count an error; either way the bytes read so far
    // are returned.
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace

BoardDir::BoardDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "callsums-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
  // buffer.
  Path = mkdtemp(pattern.data());
}

BoardDir::~BoardDir() {
  std::error_code ignored;
  // The error_code form reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(Path, ignored);
}

std::string BoardDir::PathOf(std::string_view name) const { return Path + "/" + std::string(name); }

void BoardDir::Write(std::string_view name, std::string_view bytes) const {
  WriteFileBytes(PathOf(name), bytes);
}

std::string BoardDir::Read(std::string_view name) const { return ReadFileBytes(PathOf(name)); }

bool BoardDir::Exists(std::string_view name) const {
  struct stat info;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(PathOf(name).c_str(), &info) == 0;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

constexpr uid_t kNobody = 65534;

// Set while RunProgramAs runs: the identity its child takes.
const RunIdentity* g_identity = nullptr;
// Set while a WithoutLeaseCapability stands.
bool g_without_lease_capability = false;

// Starts the built callsums in `dir` with no standard input and its output
// on the descriptors given; as nobody when `unprivileged` and root; through
// the measuring helper when given a report.
pid_t SpawnProgram(const BoardDir& dir, int out_fd, int err_fd,
                   std::initializer_list<const char*> arguments = {}, bool unprivileged = false,
                   const char* report = nullptr) {
  // Built before the fork, so the child has no memory to allocate before its exec.
  std::vector<const char*> argv = {"callsums"};
  if (report != nullptr) argv = {"run_measured", report, CALLSUMS_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal, as under cron
    const int null_fd = open("/dev/null", O_RDONLY);
    // The copies made by dup2 stay open across the exec even when the original descriptor is
    // close-on-exec, as StartProgram's is.
    dup2(null_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    // Groups go first and the user last: once root is given up, the other two could no longer be
    // changed.
    if (unprivileged && getuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(125);
    }
    // There is no check for root here: a test without the right to switch ends in 125, which
    // RunProgramAs reports as not possible.
    if (const RunIdentity* as = g_identity; as != nullptr &&
        (setgroups(as->Groups.size(), as->Groups.data()) != 0 ||
         setresgid(as->Gid, as->Gid, as->Gid) != 0 || setresuid(as->Uid, as->Uid, as->Uid) != 0)) {
      _exit(125);
    }
    // Out of the bounding set, the capability is not had after the exec.
    if (g_without_lease_capability && prctl(PR_CAPBSET_DROP, CAP_LEASE, 0, 0, 0) != 0) {
      _exit(125);
    }
    // The folder is entered under the new identity, and mkdtemp makes it with mode 0700, so a test
    // must open it to that user or the run ends in 126.
    if (chdir(dir.Path.c_str()) != 0) _exit(126);
    execv(report != nullptr ? RUN_MEASURED_BINARY : CALLSUMS_BINARY,
          const_cast<char* const*>(argv.data()));
    // Reached only when execv fails; _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  return child;
}

}  // namespace

WithoutLeaseCapability::WithoutLeaseCapability() { g_without_lease_capability = true; }

WithoutLeaseCapability::~WithoutLeaseCapability() { g_without_lease_capability = false; }

pid_t StartProgram(const BoardDir& dir) {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t child = SpawnProgram(dir, null_fd, null_fd);
  close(null_fd);
  return child;
}

int WaitForProgram(pid_t program, struct rusage* usage) {
  int wait_status = 0;
  struct rusage used {};
  if (wait4(program, &wait_status, 0, &used) != program) return -1;
  if (usage != nullptr) *usage = used;
  // An exit with 5 gives 5; an end by SIGKILL gives -9.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
}

void SplitStandardError(const std::string& all, ProgramRun& run) {
  std::string_view rest = all;
  if (rest.starts_with("callsums v")) {
    // Without a line end, find gives npos and adding 1 wraps to 0, so Heading stays empty and
    // nothing is removed.
    const size_t end = rest.find('\n') + 1;
    run.Heading = std::string(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  // The search starts before the final line end, to find the one that closes the line above. For
  // "DONE!\ncallsums: x\n", 18 bytes, it starts at 16 and finds 5, so the last line begins at 6.
  // Below two bytes, size - 2 would wrap.
  const size_t last = rest.size() > 1 ? rest.rfind('\n', rest.size() - 2) : std::string_view::npos;
  const size_t words = last == std::string_view::npos ? 0 : last + 1;
  if (rest.substr(words).starts_with("callsums: ")) {
    run.Words = std::string(rest.substr(words));
    rest = rest.substr(0, words);
  }
  run.Stderr = std::string(rest);
}

namespace {

CollectedProgram StartCollecting(const BoardDir& dir, std::initializer_list<const char*> arguments,
                                 bool unprivileged, const char* report = nullptr) {
  char out_name[] = "/tmp/callsums-out-XXXXXX";
  char err_name[] = "/tmp/callsums-err-XXXXXX";
  CollectedProgram program;
  program.OutFd = mkstemp(out_name);
  program.ErrFd = mkstemp(err_name);
  program.OutName = out_name;
  program.ErrName = err_name;
  program.Pid =
      SpawnProgram(dir, program.OutFd, program.ErrFd, arguments, unprivileged, report);
  return program;
}

ProgramRun RunAndCollect(const BoardDir& dir, std::initializer_list<const char*> arguments,
                         bool unprivileged, const char* report = nullptr) {
  CollectedProgram program = StartCollecting(dir, arguments, unprivileged, report);
  return WaitForCollectedProgram(program);
}

}  // namespace

CollectedProgram StartCollectedProgram(const BoardDir& dir,
                                       std::initializer_list<const char*> arguments) {
  return StartCollecting(dir, arguments, false);
}

ProgramRun WaitForCollectedProgram(CollectedProgram& program) {
  ProgramRun run;
  run.ExitCode = WaitForProgram(program.Pid);
  // The child wrote through the same open files, so the shared offset stands at the end of its
  // output; without the seek nothing would be read.
  lseek(program.OutFd, 0, SEEK_SET);
  lseek(program.ErrFd, 0, SEEK_SET);
  run.Stdout = ReadAllFrom(program.OutFd);
  SplitStandardError(ReadAllFrom(program.ErrFd), run);
  close(program.OutFd);
  close(program.ErrFd);
  unlink(program.OutName.c_str());
  unlink(program.ErrName.c_str());
  // The caller's handle goes back to -1 values, so it no longer names closed descriptors or a
  // reaped process.
  program = CollectedProgram{};
  return run;
}

bool WaitUntilProgramSleeps(pid_t program, int bound_ms) {
  // The first field of /proc/<pid>/syscall is the number of the call the
  // thread is blocked in.
  const std::string path = "/proc/" + std::to_string(program) + "/syscall";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  while (std::chrono::steady_clock::now() < give_up) {
    std::istringstream st(ReadFileBytes(path));
    long call = -1;
    // For a thread that is not blocked the file holds the word "running", so no number is read and
    // the loop tries again after 1 ms.
    if (st >> call && (call == SYS_clock_nanosleep || call == SYS_nanosleep)) return true;
    const timespec pause{0, 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

ProgramRun RunProgram(const BoardDir& dir, std::initializer_list<const char*> arguments) {
  return RunAndCollect(dir, arguments, false);
}

ProgramRun RunProgramUnprivileged(const BoardDir& dir, bool& possible) {
  ProgramRun run = RunAndCollect(dir, {}, true);
  // SpawnProgram's child exits with 125 when it cannot change user, before callsums is started.
  possible = run.ExitCode != 125;
  return run;
}

ProgramRun RunProgramAs(const BoardDir& dir, const RunIdentity& identity, bool& possible) {
  g_identity = &identity;
  ProgramRun run = RunAndCollect(dir, {}, false);
  // Cleared so that later runs use the test's own identity again, and no pointer to the caller's
  // object is kept.
  g_identity = nullptr;
  possible = run.ExitCode != 125;
  return run;
}

ProgramRun RunMeasuredProgram(const BoardDir& dir) {
  char report_name[] = "/tmp/callsums-peak-XXXXXX";
  close(mkstemp(report_name));
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed blocks aside (its quarantine) to catch a
  // use after free: memory the program gave back, not memory it holds.
  const char* asan_options = getenv("ASAN_OPTIONS");
  const std::string kept = asan_options != nullptr ? asan_options : "";
  // The child inherits this environment. Existing options stay in front: "a=1" becomes
  // "a=1:quarantine_size_mb=0".
  setenv("ASAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
#endif
  ProgramRun run = RunAndCollect(dir, {}, false, report_name);
#if defined(__SANITIZE_ADDRESS__)
  if (asan_options != nullptr) {
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
#endif
  // Until the report is read, ExitCode is the helper's own; the program's code replaces it below.
  EXPECT_EQ(run.ExitCode, 0) << "the measuring helper failed";
  std::istringstream report(ReadFileBytes(report_name));
  unlink(report_name);
  report >> run.ExitCode >> run.PeakKib;
  EXPECT_GT(run.PeakKib, 0) << "no peak memory reported";
  return run;
}

InDirectory::InDirectory(const std::string& path) {
  EXPECT_NE(getcwd(Old, sizeof Old), nullptr);
  EXPECT_EQ(chdir(path.c_str()), 0);
}

InDirectory::~InDirectory() { EXPECT_EQ(chdir(Old), 0); }

// Steps past six line ends, one per pass; a transcript with fewer gives an empty string.
std::string WindowRows(const std::string& transcript) {
  size_t at = 0;
  for (int row = 0; row < 6 && at != std::string::npos; ++row) {
    at = transcript.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : transcript.substr(at);
}
