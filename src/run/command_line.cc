/*
 * Turns the arguments into a CommandLine value and holds the words for help, version and wrong
 * usage. ReadCommandLine prints nothing; on a fault it returns a fresh value that holds just the
 * facts of that fault, and UsageErrorLine chooses its message by which of those fields are set. A
 * new kind of fault therefore needs a change in both. Faults of a single argument are found in the
 * loop, from left to right, and those between arguments only after it.
 */
#include "run/command_line.h"

#include "bulletin/output_descriptors.h"
#include "run/shown_safely.h"
#include "version.h"

namespace {

// The environment the program honours, one row per variable, as --help shows
// it; the README's environment table lists the same, and a test holds the two
// together.
struct EnvironmentRow {
  const char* Name;
  // A meaning of more than one line carries its own line break and the six spaces that HelpText
  // puts before the first.
  const char* Meaning;
};

constexpr EnvironmentRow kEnvironment[] = {
    {"CALLSUMS_DRIVE_A .. CALLSUMS_DRIVE_Z",
     "the host folder for a DOS drive letter in callsums.cfg paths"},
    {"CALLSUMS_THREADS", "how many threads count the log, 1 to 16; 1 counts on one thread"},
    {"CALLSUMS_OPTIONS",
     "read by the systemd service, not by callsums: the night's options, such as\n"
     "      --html FILE --json FILE, set in /etc/callsums/<instance>.env"},
};

std::string_view TrimmedVersion() {
  std::string_view version = kVersionText;
  while (!version.empty() && version.back() == ' ') version.remove_suffix(1);
  return version;
}

// Starts from an empty CommandLine, so paths read before the fault are not carried along. The
// caller then adds the field that tells its case apart; with none added, the message is that of an
// unknown argument.
CommandLine UsageError(std::string_view argument) {
  CommandLine line;
  line.Action = CommandLineAction::UsageError;
  line.Argument = argument;
  return line;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool output_given = false;
  std::string_view first_option;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--html" || argument == "--json") {
      // An accepted FILE is never empty, so text in `path` means that the option came before. The
      // order of the tests matters: the end of the arguments is checked before argv[i + 1] is
      // read, and `--html a --html` is thus reported as NoFile, `--html a --html b` as Twice.
      std::string& path = argument == "--html" ? line.WebPagePath : line.JsonPath;
      // A missing or empty FILE, or the option twice, is named as the option.
      const OutputOptionFault fault = i + 1 >= argc              ? OutputOptionFault::NoFile
                                      : argv[i + 1][0] == '\0' ? OutputOptionFault::EmptyFile
                                      : !path.empty()           ? OutputOptionFault::Twice
                                                                : OutputOptionFault::None;
      if (fault != OutputOptionFault::None) {
        CommandLine wrong = UsageError(argument);
        wrong.Fault = fault;
        return wrong;
      }
      // The fault test above has made sure that this argument exists and is not empty. `--html
      // --json x` ends here, with "--html" as Argument and "--json" as DashFile.
      if (argv[i + 1][0] == '-' && argv[i + 1] != kStandardOutputName) {
        CommandLine dash = UsageError(argument);
        dash.DashFile = argv[i + 1];
        return dash;
      }
      // Steps over FILE, so that the loop does not read it as an argument of its own.
      path = argv[++i];
      output_given = true;
      continue;
    }
    CommandLineAction action;
    if (argument == "--help" || argument == "-h") {
      action = CommandLineAction::ShowHelp;
    } else if (argument == "--version") {
      action = CommandLineAction::ShowVersion;
    } else {
      // Ends the reading at once, so `--help --bad` is reported for "--bad" and not for --help
      // having company.
      return UsageError(argument);
    }
    // The first of several is kept for the message; the count of arguments after the loop catches
    // the others.
    if (line.Action == CommandLineAction::Run) {
      line.Action = action;
      first_option = argument;
    }
  }
  // Comes before the test of argc, which would also catch `--help --html a` but with the less
  // exact message. Where both outputs were given, --html is the one named.
  if (output_given && line.Action != CommandLineAction::Run) {
    CommandLine beside = UsageError(line.WebPagePath.empty() ? "--json" : "--html");
    beside.Fault = OutputOptionFault::BesideAnswer;
    return beside;
  }
  // An empty path here means that the option was not given, so it is ruled out before asking where
  // the output goes.
  if (!line.WebPagePath.empty() && !line.JsonPath.empty() &&
      GoesToStandardOutput(line.WebPagePath) && GoesToStandardOutput(line.JsonPath)) {
    CommandLine both = UsageError("--json");
    both.BothOnStandardOutput = true;
    both.WebPagePath = line.WebPagePath;
    both.JsonPath = line.JsonPath;
    return both;
  }
  // argc counts the program's name, so a lone option makes 2. Any others left by now are --help,
  // -h or --version again: `--help --help` makes 3 and is refused.
  if (line.Action != CommandLineAction::Run && argc > 2) {
    CommandLine alone = UsageError("");
    alone.Alone = first_option;
    return alone;
  }
  return line;
}

std::string HelpText() {
  std::string text =
      "Usage: callsums [--html FILE] [--json FILE]\n"
      "       callsums --help | --version\n"
      "\n"
      "Run in a board's folder, as a rule every night, it reads\n"
      "callsums.cfg and the caller log callers.log there, stamps callers.log once\n"
      "with the date it was started (callers.tmp and callers.bak exist only while\n"
      "it is rewritten), counts its events and writes the plain and the ANSI\n"
      "bulletin at the paths that callsums.cfg names. Its two files are found in\n"
      "any letter case. The screen is drawn when standard error is a terminal;\n"
      "otherwise the final screen is written to standard error as text.\n"
      "\n"
      "Options of a run (FILE is a host path, used as given, relative to the board\n"
      "folder; each file is written after the bulletins, complete before it replaces\n"
      "the old one):\n"
      "  --html FILE  also write the statistics as a web page, with charts of the\n"
      "               calls by day, by hour and by speed band\n"
      "  --json FILE  also write the figures and the calls by day and hour as JSON\n"
      "A FILE of - is standard output, as is /dev/stdout; such a name of an open\n"
      "descriptor, a pipe or a device is written as it stands (appended to where it\n"
      "was opened to append), and one that takes nothing for 10 s fails the run.\n"
      "At most one output may go to standard output.\n"
      "\n"
      "Options that read and write no file:\n"
      "  -h, --help   this text\n"
      "  --version    the program's name and version\n"
      "\n"
      "Environment:\n";
  // The variables are listed from kEnvironment, so a new one needs a row there and no change here.
  for (const EnvironmentRow& row : kEnvironment) {
    text += "  ";
    text += row.Name;
    text += "\n      ";
    text += row.Meaning;
    text += '\n';
  }
  // The 64 in this text is written out: a change of kUsageExitCode has to be made here as well.
  text +=
      "\n"
      "Exit codes:\n"
      "  0         a normal run; also a missing callsums.cfg or callers.log\n"
      "  2 to 162  a file operation failed: standard output holds the line\n"
      "            \"Runtime error NNN at SSSS:OOOO.\" and standard error says why\n"
      "  64        an argument that is not understood, or --html or --json\n"
      "            without a FILE, with one that starts with '-' (but for -),\n"
      "            twice, or beside --help or --version; either of those with\n"
      "            anything else; two outputs on standard output; a\n"
      "            CALLSUMS_THREADS that is not a number from 1 to 16\n"
      "  255       Ctrl-C, a hang-up or a termination request\n"
      "\n"
      "The manual: man callsums. The README, the failure tables, the JSON Schema\n"
      "of --json (docs/callsums-statistics.schema.json) and an example board are in\n"
      "/usr/share/doc/callsums (/usr/local/share/doc/callsums after cmake --install).\n";
  return text;
}

std::string VersionName() { return "callsums " + std::string(TrimmedVersion()); }

std::string VersionLine() { return VersionName() + "\n"; }

std::string UsageErrorLine(std::string_view argument) {
  return "callsums: unknown argument '" + ShownSafely(argument) + "'; see callsums --help\n";
}

// The order of the tests counts. A FILE with a dash, or two outputs on standard output, leaves
// Fault at None and Alone empty, so tested last it would be called an unknown argument '--json' or
// '--html'.
std::string UsageErrorLine(const CommandLine& line) {
  if (line.BothOnStandardOutput) {
    return "callsums: --html " + ShownSafely(line.WebPagePath) + " and --json " +
           ShownSafely(line.JsonPath) +
           " would both go to standard output, which takes one; see callsums --help\n";
  }
  if (!line.DashFile.empty()) {
    const std::string file = ShownSafely(line.DashFile);
    return "callsums: " + line.Argument + " FILE '" + file + "' starts with '-'; write ./" + file +
           " for a file of that name\n";
  }
  // Argument goes in as it is because a Fault comes only with --html or --json; text the user made
  // up goes through ShownSafely.
  const std::string option = "callsums: " + line.Argument;
  switch (line.Fault) {
    case OutputOptionFault::NoFile:
      // `callsums --json` gives "--json needs a FILE after it, as in --json stats.json".
      return option + " needs a FILE after it, as in " + line.Argument + " stats" +
             (line.Argument == "--html" ? ".html" : ".json") + "; see callsums --help\n";
    case OutputOptionFault::EmptyFile:
      return option + " was given an empty FILE; see callsums --help\n";
    case OutputOptionFault::Twice:
      return option + " is given twice; it takes one FILE, once\n";
    case OutputOptionFault::BesideAnswer:
      return option + " does not go with --help or --version, which stand alone\n";
    case OutputOptionFault::None: break;
  }
  // Alone decides, not Argument, since an empty argument on the command line is an unknown one
  // too.
  if (line.Alone.empty()) return UsageErrorLine(line.Argument);
  return "callsums: " + line.Alone + " takes no other argument; see callsums --help\n";
}
