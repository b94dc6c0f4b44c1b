#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <string_view>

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
  long PeakKib = 0;     // its own peak resident memory; RunMeasuredProgram only
};

/// Runs the built callsums in `dir`, detached from any terminal, with no
/// standard input.
ProgramRun RunProgram(const BoardDir& dir);

/// RunProgram, with the program's peak memory measured by a small helper
/// that starts it, so that nothing of the test process counts.
ProgramRun RunMeasuredProgram(const BoardDir& dir);

/// Starts the built callsums in `dir` as RunProgram does, but does not wait:
/// the test may signal it. Its output goes nowhere.
pid_t StartProgram(const BoardDir& dir);

/// Waits for a started program; its exit code, or -signal when a signal ended
/// it. Puts what it used (peak memory in ru_maxrss) in `usage` when given.
int WaitForProgram(pid_t program, struct rusage* usage = nullptr);

/// The bytes of a file, or empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);
