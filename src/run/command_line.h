#pragma once

#include <string>
#include <string_view>

/// What the command line asks for. With no arguments the program does its
/// run; the options only print and touch no board file.
enum class CommandLineAction { Run, ShowHelp, ShowVersion, UsageError };

/// What is wrong with --html or --json in a usage error.
enum class OutputOptionFault { None, NoFile, EmptyFile, Twice, BesideAnswer };

struct CommandLine {
  CommandLineAction Action = CommandLineAction::Run;
  OutputOptionFault Fault = OutputOptionFault::None;  // for UsageError of --html or --json
  std::string Argument;  // for UsageError: the first argument not understood
  std::string Alone;     // for UsageError: an option given with others, which takes none
  std::string DashFile;  // for UsageError: a FILE of Argument's option that starts with '-'
  std::string WebPagePath;  // --html FILE, for a run
  std::string JsonPath;     // --json FILE, for a run
  bool BothOnStandardOutput = false;  // for UsageError: --html and --json both to standard output
};

/// The exit code of a wrong argument (EX_USAGE), which no failure report uses.
constexpr int kUsageExitCode = 64;

/// Reads `--help` (or `-h`) and `--version`, each of which stands alone, and
/// for a run `--html FILE` and `--json FILE`, each at most once with a FILE
/// that is not empty and does not start with '-' (a slip such as
/// `--html --json` would otherwise make a file named "--json"), `-` alone
/// (standard output) excepted; at most one of the two on standard output. Any other argument, anywhere, makes the whole command
/// line a usage error, as does --help or --version beside another argument.
CommandLine ReadCommandLine(int argc, const char* const* argv);

/// The text of --help, LF line ends.
std::string HelpText();

/// "callsums v2.6\n".
std::string VersionLine();

/// VersionLine without its line end, for the transcript's heading.
std::string VersionName();

/// The one line on standard error for an argument not understood.
std::string UsageErrorLine(std::string_view argument);

/// The one line on standard error for a wrong command line.
std::string UsageErrorLine(const CommandLine& line);
