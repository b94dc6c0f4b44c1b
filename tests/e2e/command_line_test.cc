// The real program with arguments, and the lines a run adds to its
// transcript around the screen: the heading and a failure in words.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/board_dir.h"

namespace {

constexpr char kStampLine[] =
    ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n";

// Every file of a board with its bytes, mode and last-modified time.
std::map<std::string, std::string> Fingerprint(const BoardDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    files[entry.path().filename()] =
        ReadFileBytes(entry.path()) + "|" + std::to_string(info.st_mode) + "|" +
        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  }
  return files;
}

// A board whose next run would stamp the log and write both bulletins.
void LayFirstRunBoard(const BoardDir& dir) {
  dir.Write("callsums.cfg", "Test Board\r\n\r\nstats.txt\r\nstats.ans\r\n");
  dir.Write("callers.log", "Bob called at 10:00:00 on 01-31-95\r\nConnected at 2400 baud\r\n");
  dir.Write("stats.txt", "last night's plain bulletin");
  dir.Write("stats.ans", "last night's ANSI bulletin");
}

std::string LocalNowText() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  return text;
}

TEST(CommandLine, OptionsAndWrongArgumentsTouchNoBoardFile) {
  const struct {
    std::initializer_list<const char*> Arguments;
    int ExitCode;
    const char* StdoutStart;
    bool StdoutWhole;  // StdoutStart is all of standard output
    const char* Stderr;
  } cases[] = {
      {{"--help"}, 0, "Usage: callsums [--html FILE] [--json FILE]\n", false, ""},
      {{"-h"}, 0, "Usage: callsums [--html FILE] [--json FILE]\n", false, ""},
      {{"--version"}, 0, "callsums v2.6\n", true, ""},
      {{"--version", "--help"}, 64, "", true,
       "callsums: --version takes no other argument; see callsums --help\n"},
      {{"-h", "-h"}, 64, "", true, "callsums: -h takes no other argument; see callsums --help\n"},
      {{"--bogus"}, 64, "", true, "callsums: unknown argument '--bogus'; see callsums --help\n"},
      {{"tonight"}, 64, "", true, "callsums: unknown argument 'tonight'; see callsums --help\n"},
      {{"--help", "-x"}, 64, "", true, "callsums: unknown argument '-x'; see callsums --help\n"},
      {{""}, 64, "", true, "callsums: unknown argument ''; see callsums --help\n"},
      // The outputs of a run: one FILE each, at most once, and never with --help or --version.
      // Each fault of --html or --json is said as it is.
      {{"--html"}, 64, "", true,
       "callsums: --html needs a FILE after it, as in --html stats.html; see callsums --help\n"},
      {{"--json"}, 64, "", true,
       "callsums: --json needs a FILE after it, as in --json stats.json; see callsums --help\n"},
      {{"--json", ""}, 64, "", true,
       "callsums: --json was given an empty FILE; see callsums --help\n"},
      {{"--html", "a.html", "--html", "b.html"}, 64, "", true,
       "callsums: --html is given twice; it takes one FILE, once\n"},
      {{"--help", "--json", "stats.json"}, 64, "", true,
       "callsums: --json does not go with --help or --version, which stand alone\n"},
      {{"--html", "a.html", "--version"}, 64, "", true,
       "callsums: --html does not go with --help or --version, which stand alone\n"},
      {{"--json", "stats.json", "tonight"}, 64, "", true,
       "callsums: unknown argument 'tonight'; see callsums --help\n"},
      // A FILE that looks like an option is more likely a slip than a name.
      {{"--html", "--json"}, 64, "", true,
       "callsums: --html FILE '--json' starts with '-'; write ./--json for a file of that "
       "name\n"},
      {{"--json", "-x"}, 64, "", true,
       "callsums: --json FILE '-x' starts with '-'; write ./-x for a file of that name\n"},
      // `-` is standard output, which takes one output.
      {{"--html", "-", "--json", "-"}, 64, "", true,
       "callsums: --html - and --json - would both go to standard output, which takes one; see "
       "callsums --help\n"},
      {{"--json", "/dev/stdout", "--html", "-"}, 64, "", true,
       "callsums: --html - and --json /dev/stdout would both go to standard output, which takes "
       "one; see callsums --help\n"},
      {{"--html", "/proc/self/fd/1", "--json", "/dev/fd/1"}, 64, "", true,
       "callsums: --html /proc/self/fd/1 and --json /dev/fd/1 would both go to standard output, "
       "which takes one; see callsums --help\n"},
      {{"--html", "-x.html", "--json", "x.json"}, 64, "", true,
       "callsums: --html FILE '-x.html' starts with '-'; write ./-x.html for a file of that "
       "name\n"},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    LayFirstRunBoard(dir);
    const auto before = Fingerprint(dir);
    const ProgramRun run = RunProgram(dir, c.Arguments);
    const std::string what = *c.Arguments.begin();
    EXPECT_EQ(run.ExitCode, c.ExitCode) << what;
    EXPECT_TRUE(run.Stdout.starts_with(c.StdoutStart)) << what << ": " << run.Stdout;
    if (c.StdoutWhole) {
      EXPECT_EQ(run.Stdout, c.StdoutStart) << what;
    }
    EXPECT_EQ(run.Heading + run.Stderr + run.Words, c.Stderr) << what;
    EXPECT_EQ(Fingerprint(dir), before) << what;
  }
}

// A thread setting the count cannot take stops the run before any file is
// touched; a good one runs.
TEST(CommandLine, AThreadSettingThatIsNoNumberFrom1To16IsAUsageError) {
  for (const char* setting :
       {"0", "00", "17", "017", "abc", "-1", "", " 3", "3x", "0x4", "99999999999999999999"}) {
    BoardDir dir;
    LayFirstRunBoard(dir);
    const auto before = Fingerprint(dir);
    setenv("CALLSUMS_THREADS", setting, 1);
    const ProgramRun run = RunProgram(dir);
    unsetenv("CALLSUMS_THREADS");
    EXPECT_EQ(run.ExitCode, 64) << '"' << setting << '"';
    EXPECT_EQ(run.Stdout, "") << '"' << setting << '"';
    EXPECT_EQ(run.Heading + run.Stderr + run.Words,
              std::string("callsums: CALLSUMS_THREADS='") + setting +
                  "' is not a whole number from 1 to 16; see callsums --help\n");
    EXPECT_EQ(Fingerprint(dir), before) << '"' << setting << '"';
  }
  // A plain decimal number: leading zeros change nothing.
  for (const char* setting : {"1", "16", "04", "016"}) {
    BoardDir dir;
    LayFirstRunBoard(dir);
    setenv("CALLSUMS_THREADS", setting, 1);
    const ProgramRun run = RunProgram(dir);
    unsetenv("CALLSUMS_THREADS");
    EXPECT_EQ(run.ExitCode, 0) << setting << ": " << run.Stderr;
  }
}

TEST(CommandLine, HelpNamesTheFilesTheEnvironmentTheExitCodesAndTheManual) {
  BoardDir dir;
  const std::string help = RunProgram(dir, {"--help"}).Stdout;
  for (const char* part : {"callsums.cfg", "callers.log", "CALLSUMS_DRIVE_A", "CALLSUMS_THREADS",
                           "64", "255", "man callsums"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  // Every variable of the README's environment table, the service's
  // CALLSUMS_OPTIONS among them, in --help and in the man page's ENVIRONMENT.
  const std::string readme = ReadFileBytes(CALLSUMS_SOURCE_DIR "/README.md");
  const std::string man = ReadFileBytes(CALLSUMS_SOURCE_DIR "/docs/callsums.1");
  const size_t environment = man.find("\n.SH ENVIRONMENT\n");
  ASSERT_NE(environment, std::string::npos);
  const std::string man_environment =
      man.substr(environment, man.find("\n.SH ", environment + 1) - environment);
  const std::regex row(R"(\n\| `(CALLSUMS_[A-Z_]+)`)");
  std::vector<std::string> variables;
  for (std::sregex_iterator it(readme.begin(), readme.end(), row), end; it != end; ++it) {
    variables.push_back((*it)[1].str());
    EXPECT_NE(help.find(variables.back()), std::string::npos) << variables.back();
    EXPECT_NE(man_environment.find("\\fB" + variables.back()), std::string::npos)
        << variables.back();
  }
  EXPECT_NE(std::find(variables.begin(), variables.end(), "CALLSUMS_OPTIONS"), variables.end());
}

TEST(RunTranscript, BeginsWithTheProgramTheFolderAndTheTimeOfTheRun) {
  BoardDir dir;
  LayFirstRunBoard(dir);
  const std::string before = LocalNowText();
  const ProgramRun run = RunProgram(dir);
  const std::string after = LocalNowText();
  EXPECT_EQ(run.ExitCode, 0);
  const std::string folder = std::filesystem::canonical(dir.Path);
  const std::string start = "callsums v2.6 in " + folder + " at ";
  ASSERT_TRUE(run.Heading.starts_with(start)) << run.Heading;
  const std::string moment = run.Heading.substr(start.size());
  EXPECT_TRUE(std::regex_match(moment, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)")))
      << moment;
  EXPECT_LE(before, moment.substr(0, 19));
  EXPECT_GE(after, moment.substr(0, 19));
  EXPECT_TRUE(run.Stderr.starts_with("callers.log stamped: started at 10:00:00 on 01-31-95\n         ╓"))
      << run.Stderr;
  EXPECT_EQ(run.Words, "");
}

TEST(FailureInWords, AMissingFolderFollowsTheScreen) {
  BoardDir dir;
  dir.Write("callsums.cfg", "Test Board\r\n\r\nnofolder/stats.txt\r\nstats.ans\r\n");
  dir.Write("callers.log", std::string(kStampLine) + "Connected at 2400 baud\r\n");
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Stdout, "Runtime error 003 at 0004:0010.\r\n");
  EXPECT_EQ(run.Words, "callsums: cannot create nofolder/stats.txt: No such file or directory\n");
  EXPECT_TRUE(run.Stderr.ends_with("\nProcessing Line: 2\n")) << run.Stderr;
}

std::string UserText(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return (entry != nullptr ? std::string(entry->pw_name) + " " : "") + "(uid " +
         std::to_string(uid) + ")";
}

// Runs as a user whom permission bits deny, in a board folder it may enter.
TEST(FailureInWords, PermissionDeniedIsSaidForAReadOnlyFolderAndUnreadableFiles) {
  const struct {
    const char* Case;
    mode_t FolderMode;
    mode_t ConfigMode;
    mode_t LogMode;
    int ExitCode;
    const char* Stdout;
    const char* ScreenEnd;
    const char* Words;
    const char* Denied;  // the file whose rights denied it, or "" for the folder
    const char* Rights;
  } cases[] = {
      {"read-only folder", 0555, 0644, 0644, 5, "Runtime error 005 at 0004:0010.\r\n",
       "\nProcessing Line: 2\n", "callsums: cannot create stats.txt: Permission denied", "", "write in it"},
      // The run's own stop still reads "not Found"; the line after says why.
      {"unreadable callsums.cfg", 0777, 0000, 0644, 0, "",
       "\nCALLSUMS.CFG not Found!!\nCallsums Halting!!!\n",
       "callsums: cannot open callsums.cfg: Permission denied", "callsums.cfg", "read it"},
      {"unreadable callers.log", 0777, 0644, 0000, 0, "",
       "\nCALLERS.LOG not Found!!\nCallsums Halting!!!,\n",
       "callsums: cannot open callers.log: Permission denied", "callers.log", "read it"},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    dir.Write("callsums.cfg", "Test Board\r\n\r\nstats.txt\r\nstats.ans\r\n");
    dir.Write("callers.log", std::string(kStampLine) + "Connected at 2400 baud\r\n");
    ASSERT_EQ(chmod(dir.PathOf("callers.log").c_str(), c.LogMode), 0);
    ASSERT_EQ(chmod(dir.PathOf("callsums.cfg").c_str(), c.ConfigMode), 0);
    ASSERT_EQ(chmod(dir.Path.c_str(), c.FolderMode), 0);
    bool possible = true;
    const ProgramRun run = RunProgramUnprivileged(dir, possible);
    chmod(dir.Path.c_str(), 0700);
    if (!possible) GTEST_SKIP() << "no user to run as whom permission bits deny";
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Case;
    EXPECT_EQ(run.Stdout, c.Stdout) << c.Case;
    EXPECT_TRUE(run.Stderr.ends_with(c.ScreenEnd)) << c.Case << ": " << run.Stderr;
    // The words name the owner, the mode and the user that ran, and say to
    // run as the owner or fix the rights.
    const std::string folder = std::filesystem::canonical(dir.Path).string();
    const std::string_view denied_file = c.Denied;
    const mode_t mode = denied_file.empty()             ? c.FolderMode
                        : denied_file == "callsums.cfg" ? c.ConfigMode
                                                        : c.LogMode;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    const std::string owner = UserText(getuid());
    const std::string runner = getuid() == 0 ? UserText(65534) : owner;
    const std::string denied = denied_file.empty() ? "the folder " + folder : c.Denied;
    const std::string fix =
        getuid() == 0 ? runner + ": run callsums as " + owner + ", or fix the rights so that " +
                            runner + " may " + c.Rights
                      : "its owner: fix the rights so that the owner may " + std::string(c.Rights);
    EXPECT_TRUE(run.Words.starts_with(std::string(c.Words) + "; " + denied + " belongs to " +
                                      owner + " with mode " + octal + ", and callsums ran as " +
                                      fix))
        << c.Case << ": " << run.Words;
    EXPECT_FALSE(dir.Exists("stats.txt")) << c.Case;
  }
}

TEST(FailureInWords, AMissingConfigNeedsNoWordsBesideItsMessage) {
  BoardDir dir;
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Stderr.ends_with("\nCALLSUMS.CFG not Found!!\nCallsums Halting!!!\n"));
  EXPECT_EQ(run.Words, "");
}

}  // namespace

// Bytes that a terminal would act on reach standard error as \xNN: a name
// from callsums.cfg, an argument and the board folder's own name.
TEST(FailureInWords, ControlBytesOfNamesAreShownEscaped) {
  BoardDir root;
  BoardDir dir;
  std::filesystem::remove_all(dir.Path);
  dir.Path = root.Path + "/board\x1b[2J";
  std::filesystem::create_directory(dir.Path);
  dir.Write("callsums.cfg", "Test Board\r\n\r\nno\x1b]0;x\a\x7f\xc2\x9b" "1m/caf\xc3\xa9\x82\r\n\r\n");
  dir.Write("callers.log", std::string(kStampLine) + "Connected at 2400 baud\r\n");
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Words,
            "callsums: cannot create no\\x1B]0;x\\x07\\x7F\\xC2\\x9B1m/caf\xc3\xa9\\x82: "
            "No such file or directory\n");
  const std::string folder = std::filesystem::canonical(root.Path).string();
  EXPECT_TRUE(run.Heading.starts_with("callsums v2.6 in " + folder + "/board\\x1B[2J at "))
      << run.Heading;
  const ProgramRun wrong = RunProgram(dir, {"--\x1b[31m"});
  EXPECT_EQ(wrong.ExitCode, 64);
  EXPECT_EQ(wrong.Words, "callsums: unknown argument '--\\x1B[31m'; see callsums --help\n");
}

// Runs `shell_tail` after the built program in `dir`, in a shell: the
// program's exit code, or -1 when the shell did not end normally.
int RunInShell(const BoardDir& dir, const std::string& arguments, const std::string& shell_tail) {
  const std::string command =
      "cd '" + dir.Path + "' && '" CALLSUMS_BINARY "' " + arguments + " " + shell_tail;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr char kParseJson[] =
    "/usr/bin/python3 -c 'import json, sys; d = json.load(sys.stdin); "
    "print(d[\"bbs_name\"], d[\"lines_read\"])'";

// `-` and /dev/stdout into a pipe: the JSON is all that reaches it, whole.
TEST(StandardOutput, TheJsonIntoAPipeIsParsed) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  for (const char* file : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    BoardDir dir;
    LayFirstRunBoard(dir);
    const int status = RunInShell(dir, std::string("--json ") + file,
                                  "2>err | " + std::string(kParseJson) + " >parsed; exit $?");
    EXPECT_EQ(status, 0) << file << ": " << dir.Read("err");
    EXPECT_EQ(dir.Read("parsed"), "Test Board 3\n") << file;
    EXPECT_NE(dir.Read("err").find("Writing JSON Figures......DONE!"), std::string::npos) << file;
    EXPECT_FALSE(dir.Exists("-")) << file;
  }
}

// A name of a descriptor the program was not started with is refused
// before anything is written: by then the number may be one of the run's
// own files, such as the log it counts.
TEST(StandardOutput, ANameOfADescriptorNotGivenIsRefused) {
  for (const char* redirect : {">&-", ">/dev/null"}) {
    BoardDir dir;
    LayFirstRunBoard(dir);
    const std::string file = redirect[1] == '&' ? "/dev/stdout" : "/dev/fd/9";
    const int status = RunInShell(dir, "--json " + file, std::string(redirect) + " 2>err");
    EXPECT_EQ(status, 103) << file;
    // With standard output closed, the report follows the words there.
    EXPECT_NE(dir.Read("err").find("\ncallsums: cannot create " + file +
                                   ": Bad file descriptor\n"),
              std::string::npos)
        << dir.Read("err");
    EXPECT_EQ(dir.Read("stats.txt"), "last night's plain bulletin") << file;
    EXPECT_EQ(dir.Read("callers.log").substr(0, 3), "Bob") << file;
  }
}

// The crontab's way: every night appended to one file, the JSON where
// standard output stood and the transcript after it; earlier nights stay,
// and the file is the same file, never one renamed over it.
TEST(StandardOutput, AppendedToAFileEarlierLinesStay) {
  BoardDir dir;
  LayFirstRunBoard(dir);
  dir.Write("callsums.out", "an earlier night\n");
  struct stat before {};
  ASSERT_EQ(stat(dir.PathOf("callsums.out").c_str(), &before), 0);
  // The second night through a link to /dev/stdout, and the third by the
  // file's own name: the same file as standard output, written through it.
  ASSERT_EQ(symlink("/dev/stdout", dir.PathOf("out.json").c_str()), 0);
  for (const char* file : {"/dev/stdout", "out.json", "callsums.out"}) {
    EXPECT_EQ(RunInShell(dir, std::string("--json ") + file, ">>callsums.out 2>&1"), 0) << file;
  }
  const std::string out = dir.Read("callsums.out");
  struct stat after {};
  ASSERT_EQ(stat(dir.PathOf("callsums.out").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(out.starts_with("an earlier night\n{\n  \"program\": \"callsums\",")) << out;
  size_t at = 0;
  for (int night = 0; night < 3; ++night) {
    at = out.find("{\n  \"program\": \"callsums\",", at);
    ASSERT_NE(at, std::string::npos) << night << ": " << out;
    at = out.find("\n}\ncallsums v2.6 in ", at);
    ASSERT_NE(at, std::string::npos) << night << ": " << out;
    at = out.find("CALLSUMS Finished, Have a Nice Day!!\n", at);
    ASSERT_NE(at, std::string::npos) << night << ": " << out;
  }
  EXPECT_TRUE(out.ends_with("CALLSUMS Finished, Have a Nice Day!!\n")) << out;
}

// A bulletin of callsums.cfg with an empty path (or CON) goes to standard
// output already: an option that sends its file there too is a usage error,
// said once the configuration is read and before anything is touched.
TEST(StandardOutput, AnOptionBesideABulletinOnStandardOutputIsAUsageError) {
  const struct {
    const char* Config;
    std::initializer_list<const char*> Arguments;
    const char* Words;
  } cases[] = {
      {"Test Board\r\n\r\n\r\nstats.ans\r\n", {"--json", "-"},
       "callsums: --json - and the plain bulletin of callsums.cfg would both go to standard "
       "output, which takes one; see callsums --help\n"},
      {"Test Board\r\n\r\nstats.txt\r\nCON\r\n", {"--html", "/dev/stdout"},
       "callsums: --html /dev/stdout and the ANSI bulletin of callsums.cfg would both go to "
       "standard output, which takes one; see callsums --help\n"},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    LayFirstRunBoard(dir);
    dir.Write("callsums.cfg", c.Config);
    const auto before = Fingerprint(dir);
    const ProgramRun run = RunProgram(dir, c.Arguments);
    EXPECT_EQ(run.ExitCode, 64) << c.Words;
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(run.Words, c.Words);
    EXPECT_EQ(Fingerprint(dir), before) << c.Words;
  }
  // Either one alone is fine.
  BoardDir dir;
  LayFirstRunBoard(dir);
  dir.Write("callsums.cfg", "Test Board\r\n\r\n\r\nstats.ans\r\n");
  const ProgramRun run = RunProgram(dir, {"--json", "stats.json"});
  EXPECT_EQ(run.ExitCode, 0) << run.Words;
  EXPECT_NE(run.Stdout.find("-= Test Board =-"), std::string::npos) << run.Stdout;
}

// Help or version text that cannot be written is a failure, said in words.
TEST(CommandLine, AnAnswerThatCannotBeWrittenFails) {
  const struct {
    const char* Arguments;
    int ExitCode;
    const char* Stderr;
  } cases[] = {
      {"--version >/dev/full", 101,
       "callsums: cannot write to standard output: No space left on device\n"},
      {"--help >&-", 103, "callsums: cannot write to standard output: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    const std::string command = "cd '" + dir.Path + "' && exec '" CALLSUMS_BINARY "' " +
                                c.Arguments + " 2>" + dir.PathOf("err");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.Arguments;
    EXPECT_EQ(WEXITSTATUS(status), c.ExitCode) << c.Arguments;
    EXPECT_EQ(dir.Read("err"), c.Stderr) << c.Arguments;
  }
}

// Into a pipe whose reader is gone, the answer fails as a run's output
// would: error 160 and the words, not a silent death by SIGPIPE.
TEST(CommandLine, AnAnswerIntoAClosedPipeFailsInWords) {
  for (const char* option : {"--help", "--version"}) {
    BoardDir dir;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const std::string err = dir.PathOf("err");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this test process does
      dup2(ends[1], STDOUT_FILENO);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err_fd, STDERR_FILENO);
      execl(CALLSUMS_BINARY, CALLSUMS_BINARY, option, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    EXPECT_EQ(WaitForProgram(child), 160) << option;
    EXPECT_EQ(dir.Read("err"), "callsums: cannot write to standard output: Broken pipe\n")
        << option;
  }
}

namespace {

// A folder where a board file belongs stops the run with its "not Found"
// message, and the line after it names the folder for what it is.
TEST(FailureInWords, AFolderInPlaceOfABoardFileIsSaidToBeOne) {
  const struct {
    const char* File;    // taken away
    const char* Folder;  // put in its place
    const char* ScreenEnd;
    const char* Words;
  } cases[] = {
      {"callsums.cfg", "callsums.cfg", "\nCALLSUMS.CFG not Found!!\nCallsums Halting!!!\n",
       "callsums: cannot open callsums.cfg: Is a directory\n"},
      {"callers.log", "CALLERS.LOG", "\nCALLERS.LOG not Found!!\nCallsums Halting!!!,\n",
       "callsums: cannot open CALLERS.LOG: Is a directory\n"},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    LayFirstRunBoard(dir);
    std::filesystem::remove(dir.PathOf(c.File));
    std::filesystem::create_directory(dir.PathOf(c.Folder));
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.ExitCode, 0) << c.Folder;
    EXPECT_TRUE(run.Stderr.ends_with(c.ScreenEnd)) << c.Folder << ": " << run.Stderr;
    EXPECT_EQ(run.Words, c.Words) << c.Folder;
  }
}

}  // namespace
