#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

/// A fresh temporary board directory, removed again at the end of the test.
struct BoardDir {
  BoardDir();
  ~BoardDir();
  BoardDir(const BoardDir&) = delete;
  BoardDir& operator=(const BoardDir&) = delete;

  std::string Path;

  std::string PathOf(std::string_view name) const;
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
};

/// Changes into a directory for the length of a test, for code that works
/// in the current directory as the program does.
struct InDirectory {
  explicit InDirectory(const std::string& path);
  ~InDirectory();
  char Old[4096];
};

/// What a run of the real program printed and how it ended.
struct ProgramRun {
  int ExitCode = -1;    // -signal when a signal ended it
  std::string Stdout;
  std::string Stderr;   // the transcript of the final screen
  std::string Heading;  // the line before it: program, version, folder, time
  std::string Words;    // the line after it that puts a failure in words, if any
  long PeakKib = 0;     // its own peak resident memory; RunMeasuredProgram only
};

/// Runs the built callsums in `dir`, detached from any terminal, with no
/// standard input, and with `arguments` when given. Standard error is split
/// into Heading, Stderr and Words, each with its LF line ends.
ProgramRun RunProgram(const BoardDir& dir, std::initializer_list<const char*> arguments = {});

/// RunProgram as user and group 65534 (nobody) when the test runs as root,
/// so that permission bits deny; as the test's own user otherwise. Sets
/// `possible` false, and runs nothing, when the user cannot be changed.
ProgramRun RunProgramUnprivileged(const BoardDir& dir, bool& possible);

/// A user, group and supplementary groups to run the program as, as
/// `setpriv --reuid --regid --groups` would; only root may.
struct RunIdentity {
  uid_t Uid;
  gid_t Gid;
  std::vector<gid_t> Groups;
};

/// RunProgram as `identity`; `possible` is false where the identity could not be taken.
ProgramRun RunProgramAs(const BoardDir& dir, const RunIdentity& identity, bool& possible);

/// While one stands, a program started here as root runs without CAP_LEASE,
/// so that on a log another user owns it gets no file lease, as a sysop's
/// user gets none on a log that it does not own.
struct WithoutLeaseCapability {
  WithoutLeaseCapability();
  ~WithoutLeaseCapability();
  WithoutLeaseCapability(const WithoutLeaseCapability&) = delete;
  WithoutLeaseCapability& operator=(const WithoutLeaseCapability&) = delete;
};

/// RunProgram, with the program's peak memory measured by a small helper
/// that starts it, so that nothing of the test process counts.
ProgramRun RunMeasuredProgram(const BoardDir& dir);

/// Standard error of a run split as in ProgramRun: the heading line when it
/// comes first, the screen, and a last line that starts "callsums: ".
void SplitStandardError(const std::string& all, ProgramRun& run);

/// Starts the built callsums in `dir` as RunProgram does, but does not wait:
/// the test may signal it. Its output goes nowhere.
pid_t StartProgram(const BoardDir& dir);

/// A program started with its output kept in files, for a test that acts
/// while it runs and reads what it printed once it has ended.
struct CollectedProgram {
  pid_t Pid = -1;
  int OutFd = -1;
  int ErrFd = -1;
  std::string OutName;
  std::string ErrName;
};

/// Starts the built callsums in `dir` as RunProgram does, without waiting.
CollectedProgram StartCollectedProgram(const BoardDir& dir,
                                       std::initializer_list<const char*> arguments = {});

/// Waits for a program from StartCollectedProgram; what it printed, split as
/// RunProgram splits it, and how it ended. Its files are removed.
ProgramRun WaitForCollectedProgram(CollectedProgram& program);

/// Looks at a started program until its main thread is in a timed sleep,
/// for at most `bound_ms`; false when it never was. Before the board's lock
/// is taken the program sleeps only between its tries for it.
bool WaitUntilProgramSleeps(pid_t program, int bound_ms);

/// Waits for a started program; its exit code, or -signal when a signal ended
/// it. Puts what it used (peak memory in ru_maxrss) in `usage` when given.
int WaitForProgram(pid_t program, struct rusage* usage = nullptr);

/// The bytes of a file, or empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

/// The status window's rows at the end: the transcript after the banner's
/// five rows and the empty row below it.
std::string WindowRows(const std::string& transcript);
