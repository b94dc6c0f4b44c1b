#include "run/command_line.h"

#include "run/shown_safely.h"
#include "version.h"

namespace {

// The environment the program honours, one row per variable, as --help shows
// it; the README's environment table lists the same, and a test holds the two
// together.
struct EnvironmentRow {
  const char* Name;
  const char* Meaning;
};

constexpr EnvironmentRow kEnvironment[] = {
    {"CALLSUMS_DRIVE_A .. CALLSUMS_DRIVE_Z",
     "the host folder for a DOS drive letter in callsums.cfg paths"},
    {"CALLSUMS_THREADS", "how many threads count the log, 1 to 16; 1 counts on one thread"},
};

std::string_view TrimmedVersion() {
  std::string_view version = kVersionText;
  while (!version.empty() && version.back() == ' ') version.remove_suffix(1);
  return version;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  std::string_view first_option;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    CommandLineAction action;
    if (argument == "--help" || argument == "-h") {
      action = CommandLineAction::ShowHelp;
    } else if (argument == "--version") {
      action = CommandLineAction::ShowVersion;
    } else {
      return {CommandLineAction::UsageError, std::string(argument), ""};
    }
    if (line.Action == CommandLineAction::Run) {
      line.Action = action;
      first_option = argument;
    }
  }
  if (line.Action != CommandLineAction::Run && argc > 2) {
    return {CommandLineAction::UsageError, "", std::string(first_option)};
  }
  return line;
}

std::string HelpText() {
  std::string text =
      "Usage: callsums [--help | --version]\n"
      "\n"
      "Run with no arguments in a board's folder, as a rule every night, it reads\n"
      "callsums.cfg and the caller log callers.log there, stamps callers.log once\n"
      "with the date it was started (callers.tmp and callers.bak exist only while\n"
      "it is rewritten), counts its events and writes the plain and the ANSI\n"
      "bulletin at the paths that callsums.cfg names. Its two files are found in\n"
      "any letter case. Without a terminal the final screen goes to standard error.\n"
      "\n"
      "Options (they read and write no file):\n"
      "  -h, --help   this text\n"
      "  --version    the program's name and version\n"
      "\n"
      "Environment:\n";
  for (const EnvironmentRow& row : kEnvironment) {
    text += "  ";
    text += row.Name;
    text += "\n      ";
    text += row.Meaning;
    text += '\n';
  }
  text +=
      "\n"
      "Exit codes:\n"
      "  0         a normal run; also a missing callsums.cfg or callers.log\n"
      "  2 to 162  a file operation failed: standard output holds the line\n"
      "            \"Runtime error NNN at SSSS:OOOO.\" and standard error says why\n"
      "  64        an argument that is not understood\n"
      "  255       Ctrl-C, a hang-up or a termination request\n"
      "\n"
      "The manual: man callsums. The README, the failure tables and an example\n"
      "board are in /usr/share/doc/callsums (/usr/local/share/doc/callsums after\n"
      "cmake --install).\n";
  return text;
}

std::string VersionName() { return "callsums " + std::string(TrimmedVersion()); }

std::string VersionLine() { return VersionName() + "\n"; }

std::string UsageErrorLine(std::string_view argument) {
  return "callsums: unknown argument '" + ShownSafely(argument) + "'; see callsums --help\n";
}

std::string UsageErrorLine(const CommandLine& line) {
  if (line.Alone.empty()) return UsageErrorLine(line.Argument);
  return "callsums: " + line.Alone + " takes no other argument; see callsums --help\n";
}
