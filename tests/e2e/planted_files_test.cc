// The real program on boards where a careless or hostile user has put
// files in its way: bulletin paths naming the board's own files, links
// planted for root to write through, a log with several names or one the
// user may not write, a standard output nobody reads. Each run ends with a
// clear report, and nothing outside what it may change is touched.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/board_dir.h"
#include "support/other_runs.h"
#include "support/refused_run.h"
#include "support/stamp_board.h"

namespace {

namespace fs = std::filesystem;

// A log that starts with this line counts as stamped already, so the test that lays it expects
// callers.log to come through the run byte for byte the same.
constexpr char kStampLine[] =
    ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n";

// A board with a stamped log and last night's bulletins.
void LayStampedBoard(const BoardDir& dir, const std::string& config) {
  // The caller supplies all four lines of the configuration. The third is the plain bulletin's
  // path and the fourth the ANSI one's, and an empty path sends that bulletin to standard output.
  dir.Write("callsums.cfg", config);
  dir.Write("callers.log", std::string(kStampLine) + "Connected at 2400 baud\r\n");
  // Neither old bulletin starts with a form feed, while a freshly written one does, so a leading
  // '\f' is enough to tell that a run has replaced it.
  dir.Write("plain.bul", "last night's plain bulletin\r\n");
  dir.Write("ansi.bul", "last night's ANSI bulletin\r\n");
}

// Each case leaves one bulletin path empty, so that this bulletin meets the closed output. The
// plain bulletin is written first: when it fails, no file has changed yet, but when the ANSI one
// fails, plain.bul is already new. That is why the second case names a changed file and the first
// names none.
TEST(PlantedFiles, AClosedStandardOutputIsAReportedFailure) {
  const struct {
    const char* Name;
    std::string Config;
    std::string Window;  // the words, then the report, follow the screen on standard error
    // The same number as in the report's "Runtime error" row, here 160.
    int ExitCode;
    // Written as a key of TreeState, with a leading slash; empty when no file may change.
    std::string Changed;  // the one file that may change
  } cases[] = {
      {"plain bulletin to standard output", "The Dusty Modem\r\n\r\n\r\nansi.bul\r\n",
       "Processing Line: 2\n\nWriting Ascii Bulletin.....\n"
       "callsums: cannot write standard output: Broken pipe\n"
       "Runtime error 160 at 0004:0011.\r\n",
       160, ""},
      {"ANSI bulletin to standard output", "The Dusty Modem\r\n\r\nplain.bul\r\n\r\n",
       "Processing Line: 2\n\nWriting Ascii Bulletin....DONE!\nWriting Ansi Bulletin......\n"
       "callsums: cannot write standard output: Broken pipe\n"
       "Runtime error 160 at 0005:0011.\r\n",
       160, "/plain.bul"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    LayStampedBoard(dir, c.Config);
    // Taken after the board is laid and before the program starts, so that the run's own effects
    // are the only difference between the two maps.
    std::map<std::string, std::string> before = TreeState(dir.Path);
    const ProgramRun run = RunProgramWith(dir, {.StdoutClosed = true});
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_EQ(WindowRows(run.Stderr), c.Window) << run.Stderr;
    std::map<std::string, std::string> after = TreeState(dir.Path);
    if (!c.Changed.empty()) {
      // The key's leading slash is cut off to get the board's own name for the file: "/plain.bul"
      // is read as "plain.bul".
      EXPECT_TRUE(dir.Read(c.Changed.substr(1)).starts_with('\f'));
      // The changed file leaves both maps, since its old and new contents must differ; everything
      // else on the board is still compared.
      before.erase(c.Changed);
      after.erase(c.Changed);
    }
    // Comparing whole maps also catches a file that the failed run left behind or removed, not
    // just one with other contents.
    EXPECT_EQ(after, before);
  }
}

// The target is stored as given and need not exist. A relative one is resolved from the folder
// that holds the link, not from the working directory: "callers.log" in a link on the board means
// the board's own log.
void Link(const std::string& target, const std::string& path) {
  fs::create_symlink(target, path);
}

// The flag given to OnBoardFile says which bulletin path is at fault: true for the first argument
// of WithConfig, the plain bulletin, and false for the second, the ANSI one. The path after it is
// the one the report shows, and the last words name the board file it would have hit. A new case
// has to keep the three in step with its configuration.
TEST(PlantedFiles, ABulletinPathNamingABoardFileStopsTheRunBeforeAnythingIsWritten) {
  const RefusedRun cases[] = {
      {"the log by its name", WithConfig("callers.log", "ansi.bul"),
       OnBoardFile(true, "callers.log", "the caller log callers.log")},
      {"the log as ./callers.log", WithConfig("plain.bul", "./callers.log"),
       OnBoardFile(false, "./callers.log", "the caller log callers.log")},
      // Found as DOS finds it: the log itself.
      {"the log in other letter case", WithConfig("CALLERS.LOG", "ansi.bul"),
       OnBoardFile(true, "callers.log", "the caller log callers.log")},
      {"the log through a folder and back",
       Then(WithConfig("text/../callers.log", "ansi.bul"),
            [](const Boards& b) { fs::create_directory(b.Board.PathOf("text")); }),
       OnBoardFile(true, "text/../callers.log", "the caller log callers.log")},
      {"the log by its absolute path",
       [](const Boards& b) { WithConfig("plain.bul", b.Board.PathOf("callers.log"))(b); },
       OnBoardFile(false, "BOARD/callers.log", "the caller log callers.log")},
      {"the log through a link",
       Then(WithConfig("stats.txt", "ansi.bul"),
            [](const Boards& b) { Link("callers.log", b.Board.PathOf("stats.txt")); }),
       OnBoardFile(true, "stats.txt", "the caller log callers.log")},
      {"the log by another of its names",
       Then(WithConfig("plain.bul", "node1.log"),
            [](const Boards& b) {
              // Both names now belong to one file and neither is a link to the other, so comparing
              // resolved paths would not find the match; the files themselves have to be compared.
              fs::create_hard_link(b.Board.PathOf("callers.log"), b.Board.PathOf("node1.log"));
            }),
       OnBoardFile(false, "node1.log", "the caller log callers.log")},
      {"the configuration", WithConfig("plain.bul", "Callsums.Cfg"),
       OnBoardFile(false, "callsums.cfg", "the configuration callsums.cfg")},
      {"the log's new copy, not there yet", WithConfig("Callers.Tmp", "ansi.bul"),
       OnBoardFile(true, "Callers.Tmp", "the caller log's new copy callers.tmp")},
      {"the log's backup, through a link to nothing",
       Then(WithConfig("stats.txt", "ansi.bul"),
            [](const Boards& b) { Link("callers.bak", b.Board.PathOf("stats.txt")); }),
       OnBoardFile(true, "stats.txt", "the caller log's backup callers.bak")},
      {"the new copy beside a linked log's file",
       Then(WithConfig("plain.bul", "logs/node1.log.callsums-tmp"),
            [](const Boards& b) {
              // The order matters: the folder must exist before the log can move into it, and the
              // move frees the name callers.log for the link. With the log really at
              // logs/node1.log, its new copy is expected beside that file, as
              // logs/node1.log.callsums-tmp, and not as callers.tmp on the board.
              fs::create_directory(b.Board.PathOf("logs"));
              fs::rename(b.Board.PathOf("callers.log"), b.Board.PathOf("logs/node1.log"));
              Link("logs/node1.log", b.Board.PathOf("callers.log"));
            }),
       OnBoardFile(false, "logs/node1.log.callsums-tmp",
                   "the caller log's new copy logs/node1.log.callsums-tmp")},
  };
  for (const RefusedRun& c : cases) ExpectRefused(c);
}

// Putting a new file in place of one name leaves the other names on the old file, so the two would
// drift apart from then on. Both cases expect the very same refusal, wherever the second name
// lies.
TEST(PlantedFiles, ALogWithSeveralNamesIsNeverSplit) {
  const Refusal several =
      OfLog("001B", "it has several names (hard links), which a rewrite would split");
  const RefusedRun cases[] = {
      {"a second name in the board",
       [](const Boards& b) {
         fs::create_hard_link(b.Board.PathOf("callers.log"), b.Board.PathOf("node1.log"));
       },
       several},
      {"a second name elsewhere, the backup name taken too",
       [](const Boards& b) {
         fs::create_hard_link(b.Board.PathOf("callers.log"), b.Outside.PathOf("node1.log"));
         // The log now has three names. Its own backup name may be discounted, as the next test
         // shows, but that still leaves two, callers.log and the one outside the board, so the run
         // must refuse.
         fs::create_hard_link(b.Board.PathOf("callers.log"), b.Board.PathOf("callers.bak"));
       },
       several},
  };
  for (const RefusedRun& c : cases) ExpectRefused(c);
}

// The rewrite's own second name, left by a swap that was cut, is no other name.
TEST(PlantedFiles, TheBackupOfACutSwapIsNoSecondName) {
  Boards boards;
  // An unstamped log is needed here: the run then has a rewrite to do, and the leftover backup
  // name lies in its way.
  LayUnstampedBoard(boards);
  fs::create_hard_link(boards.Board.PathOf("callers.log"), boards.Board.PathOf("callers.bak"));
  const ProgramRun run = RunProgram(boards.Board);
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(boards.Board.Read("callers.log"), StampLineOf("01:02:03", "04-05-06") + kCall);
  // The leftover name must be gone as well, or the log would go on having two names after a
  // successful run.
  EXPECT_FALSE(boards.Board.Exists("callers.bak"));
}

// The first half runs as whoever started the tests and branches on being root. The second half
// needs root and the other user, so the skip stands between them; checks made before it have
// already counted.
TEST(PlantedFiles, ALogTheUserMayNotWriteIsNotRewritten) {
  const auto read_only = [](const Boards& b) { chmod(b.Board.PathOf("callers.log").c_str(), 0444); };
  // The other user owns the folder and may make and rename files in it, so the rights on the log
  // itself are all that stands in the way of a rewrite.
  const auto others_folder = [](const Boards& b) {
    chmod(b.Board.Path.c_str(), 0755);
    GiveToOtherUser(b.Board.Path);
  };
  const auto others_log = [](const Boards& b) { GiveToOtherUser(b.Board.PathOf("callers.log")); };
  // Root sees no permission bits, so it is told the log is read-only when no
  // one may write it, and stamps it when someone may; its owner, not root,
  // gets the system's own reason either way.
  const struct {
    const char* Name;
    mode_t Mode;
    // Matters for root alone. With 0444 no write bit is set for anyone; with 0464 the group has
    // one. The owner is refused in both, even as a member of that group, because the system looks
    // at the owner's bits first and stops there.
    bool StampedByRoot;
  } modes[] = {
      {"made read-only with chmod a-w, for its owner", 0444, false},
      {"writable by its group alone", 0464, true},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.Name);
    // Only root with mode 0464 gets past this branch; the other three combinations of user and
    // mode are refusals.
    if (geteuid() != 0 || !m.StampedByRoot) {
      ExpectRefused({m.Name,
                     [&m](const Boards& b) { chmod(b.Board.PathOf("callers.log").c_str(), m.Mode); },
                     OfLog("001C", geteuid() == 0 ? "it is read-only" : "Permission denied")});
      continue;
    }
    Boards boards;
    LayUnstampedBoard(boards);
    ASSERT_EQ(chmod(boards.Board.PathOf("callers.log").c_str(), m.Mode), 0);
    const ProgramRun run = RunProgram(boards.Board);
    EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Words;
    EXPECT_EQ(boards.Board.Read("callers.log"), StampLineOf("01:02:03", "04-05-06") + kCall);
    // The mask drops the file type and keeps the permission bits, so this compares 0464 with 0464:
    // a rewrite that makes a new file has to carry the old mode over to it.
    EXPECT_EQ(FileFacts(boards.Board.PathOf("callers.log")).st_mode & 07777, m.Mode);
    EXPECT_TRUE(boards.Board.Read("plain.bul").starts_with('\f'));
  }
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  // The words name the log's owner and mode, the user that ran and the fix.
  const passwd* entry = getpwuid(kOtherUser);
  // A user without an entry in the password database is given by number alone, as "(uid N)"; with
  // one, the name and a space come first.
  const std::string other = (entry != nullptr ? std::string(entry->pw_name) + " " : "") +
                            "(uid " + std::to_string(kOtherUser) + ")";
  // getpwuid may reuse its storage on the next call, so the other user's words are already built
  // as a string before root is looked up.
  entry = getpwuid(0);
  const std::string root = (entry != nullptr ? std::string(entry->pw_name) + " " : "") + "(uid 0)";
  // The last field, true, marks the runs made as the other user, which is the user the expected
  // words name. In the first case the log stays root's with mode 0644; in the second it is the
  // user's own, so the advice turns to the owner's rights.
  const RefusedRun cases[] = {
      {"root's log in a folder the user may write", others_folder,
       OfLog("001C", "Permission denied; callers.log belongs to " + root +
                         " with mode 0644, and callsums ran as " + other + ": run callsums as " +
                         root + ", or fix the rights so that " + other +
                         " may read and write it"),
       true},
      {"the user's own log made read-only", Then(others_folder, Then(others_log, read_only)),
       OfLog("001C", "Permission denied; callers.log belongs to " + other +
                         " with mode 0444, and callsums ran as its owner: fix the rights so "
                         "that the owner may read and write it (chmod u+rw callers.log)"),
       true},
  };
  for (const RefusedRun& c : cases) ExpectRefused(c);
}

// Plants a symbolic link as the other user.
void PlantLink(const std::string& target, const std::string& path) {
  // The link is made as the other user so that it belongs to that user, which Link would not do
  // when root runs the tests. The folder must therefore be writable by that user first. A failed
  // assertion leaves only this helper; the caller's steps go on, with the failure recorded.
  ASSERT_TRUE(AsOtherUser([&] { return symlink(target.c_str(), path.c_str()) == 0; })) << path;
}

// The board folder is the other user's; root runs the program there.
void OthersBoard(const Boards& b) {
  chmod(b.Board.Path.c_str(), 0755);
  GiveToOtherUser(b.Board.Path);
}

TEST(PlantedFiles, RootNeverWritesThroughALinkAnotherUserCouldHavePlanted) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  const RefusedRun cases[] = {
      {"the plain bulletin planted as a link",
       Then(OthersBoard,
            [](const Boards& b) {
              // The old bulletin must go first, since a symbolic link cannot be made under a name
              // already taken.
              std::filesystem::remove(b.Board.PathOf("plain.bul"));
              PlantLink(b.Victim(), b.Board.PathOf("plain.bul"));
            }),
       PlantedBulletin(true, "plain.bul")},
      {"the ANSI bulletin planted as a link to a file not there yet",
       Then(OthersBoard,
            [](const Boards& b) {
              std::filesystem::remove(b.Board.PathOf("ansi.bul"));
              // The target does not exist, so a write that followed this link would create it in
              // the outside folder.
              PlantLink(b.Outside.PathOf("new.txt"), b.Board.PathOf("ansi.bul"));
            }),
       PlantedBulletin(false, "ansi.bul")},
      {"a folder on the bulletin's way planted as a link",
       Then(Then(OthersBoard, WithConfig("text/victim.txt", "ansi.bul")),
            [](const Boards& b) { PlantLink(b.Outside.Path, b.Board.PathOf("text")); }),
       PlantedBulletin(true, "text/victim.txt")},
      {"the plain bulletin a second name of another file, in the other user's folder",
       Then(OthersBoard,
            [](const Boards& b) {
              std::filesystem::remove(b.Board.PathOf("plain.bul"));
              // Unlike a symbolic link, a second name has no owner of its own and the file still
              // shows root as its owner. What gives it away is its number of names and the folder
              // it lies in.
              fs::create_hard_link(b.Victim(), b.Board.PathOf("plain.bul"));
            }),
       PlantedBulletin(true, "plain.bul")},
  };
  for (const RefusedRun& c : cases) ExpectRefused(c);
}

// A root-only file that the log is made to lead to, stamped or not: root
// reads nothing of it, so neither its stamp's date nor its figures reach the
// bulletins, and the refusal is word for word the same.
TEST(PlantedFiles, RootReadsNoLogThroughALinkAnotherUserCouldHavePlanted) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  // Returns a laying step that holds its own copy of the text, for the string passed in is gone by
  // the time the step runs. The step also takes callers.log away, so it has to come before any
  // planting, which needs that name free.
  const auto secret = [](const std::string& text) {
    return [text](const Boards& b) {
      b.Outside.Write("victim.txt", text);
      chmod(b.Victim().c_str(), 0600);
      chmod(b.Outside.Path.c_str(), 0700);
      std::filesystem::remove(b.Board.PathOf("callers.log"));
    };
  };
  const struct {
    const char* Name;
    std::function<void(const Boards&)> Victim;
  } victims[] = {
      {"unstamped", secret(kCall)},
      {"stamped", secret(">>> This callers log was started at 10:00:00 on TOPSECRT. <<< "
                         "*CALLSUMS* v2.6 \r\nJoe called at 01:02:03 on 04-05-06\r\n")},
  };
  const struct {
    const char* Name;
    std::function<void(const Boards&)> Plant;
  } plantings[] = {
      {"another user's link to it, in that user's board",
       [](const Boards& b) {
         OthersBoard(b);
         PlantLink(b.Victim(), b.Board.PathOf("callers.log"));
       }},
      {"root's own link to it, in the other user's board",
       [](const Boards& b) {
         OthersBoard(b);
         // The link is root's here, but the folder is not, and the folder's owner could have
         // swapped the name. The link's owner alone cannot settle the matter.
         Link(b.Victim(), b.Board.PathOf("callers.log"));
       }},
      // Where fs.protected_hardlinks is off, the other user may make one.
      {"a second name of it, in the other user's board",
       [](const Boards& b) {
         OthersBoard(b);
         fs::create_hard_link(b.Victim(), b.Board.PathOf("callers.log"));
       }},
      {"root's link through another user's folder, where that user linked its folder",
       [](const Boards& b) {
         // The board stays root's in this case, and only the folder "user" is given away. The log
         // is reached as callers.log, then user/logs/victim.txt, then victim.txt in the outside
         // folder. The first link is root's in root's own folder; the one met halfway belongs to
         // the other user.
         chmod(b.Board.Path.c_str(), 0755);
         fs::create_directory(b.Board.PathOf("user"));
         GiveToOtherUser(b.Board.PathOf("user"));
         PlantLink(b.Outside.Path, b.Board.PathOf("user/logs"));
         Link("user/logs/victim.txt", b.Board.PathOf("callers.log"));
       }},
  };
  // Two victims by four plantings make eight runs, all held to one and the same refusal. A
  // difference between the stamped and the unstamped file would show that something of it had been
  // read.
  for (const auto& v : victims) {
    SCOPED_TRACE(v.Name);
    for (const auto& p : plantings) {
      ExpectRefused({p.Name, Then(v.Victim, p.Plant), PlantedLog()});
    }
  }
}

// "65534 (nobody)": a number and its name, as the words give them.
std::string UserWords(uid_t uid) {
  const passwd* user = getpwuid(uid);
  return std::to_string(uid) + (user != nullptr ? std::string(" (") + user->pw_name + ")" : "");
}

std::string GroupWords(gid_t gid) {
  const group* found = getgrgid(gid);
  return std::to_string(gid) + (found != nullptr ? std::string(" (") + found->gr_name + ")" : "");
}

// Whoever may write callsums.cfg chooses where the bulletins go: root reads
// none that another user may write, and touches no file at all.
TEST(PlantedFiles, RootRefusesAConfigurationAnotherUserMayWrite) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  // Only the words for the writer vary between cases; the error number and its place are the same
  // for all of them.
  const auto refused = [](const std::string& writer) {
    return Refusal{"Runtime error 005 at 0001:0018.\r\n",
                   "callsums: cannot use callsums.cfg: run as root, it may be written by " +
                       writer +
                       ", who would choose where root writes; run callsums as the board's user\n",
                   ""};
  };
  // The plain bulletin's path is the absolute path of a file outside the board, so a run that used
  // this configuration would overwrite it.
  const auto aimed_at_victim = [](const Boards& b) {
    b.Board.Write("callsums.cfg", "Board\r\n\r\n" + b.Victim() + "\r\nansi.bul\r\n");
    chmod(b.Victim().c_str(), 0600);
  };
  const RefusedRun cases[] = {
      {"another user's", Then(aimed_at_victim, [](const Boards& b) {
         GiveToOtherUser(b.Board.PathOf("callsums.cfg"));
       }),
       refused("user " + UserWords(kOtherUser) + ", its owner")},
      {"root's, that another group may write", Then(aimed_at_victim, [](const Boards& b) {
         ASSERT_EQ(chown(b.Board.PathOf("callsums.cfg").c_str(), 0, kOtherGroup), 0);
         chmod(b.Board.PathOf("callsums.cfg").c_str(), 0664);
       }),
       refused("group " + GroupWords(kOtherGroup))},
      {"root's, that every user may write", Then(aimed_at_victim, [](const Boards& b) {
         // In 0646 the write bit is set for others but not for the group, so the words must say
         // "every user" and name no group.
         chmod(b.Board.PathOf("callsums.cfg").c_str(), 0646);
       }),
       refused("every user")},
      {"another user's link to a file of root's",
       Then(Then(OthersBoard, aimed_at_victim),
            [](const Boards& b) {
              // The configuration itself stays root's and moves out of the board. What is left to
              // object to is the link in its place, hence "(a link)" in the expected words.
              fs::rename(b.Board.PathOf("callsums.cfg"), b.Outside.PathOf("root.cfg"));
              PlantLink(b.Outside.PathOf("root.cfg"), b.Board.PathOf("callsums.cfg"));
            }),
       refused("user " + UserWords(kOtherUser) + ", its owner (a link)")},
      {"a second name of a file of root's, in the other user's folder",
       Then(Then(OthersBoard, aimed_at_victim),
            [](const Boards& b) {
              fs::rename(b.Board.PathOf("callsums.cfg"), b.Outside.PathOf("root.cfg"));
              fs::create_hard_link(b.Outside.PathOf("root.cfg"), b.Board.PathOf("callsums.cfg"));
            }),
       refused("another user")},
  };
  for (const RefusedRun& c : cases) ExpectRefused(c);

  // Root's own group may write it.
  Boards boards;
  // The counterpart to the refusals: mode 0664 is accepted when the group is root's own. Owner and
  // group are both set to 0, so the result does not hang on the group a new file happens to get.
  LayUnstampedBoard(boards);
  ASSERT_EQ(chown(boards.Board.PathOf("callsums.cfg").c_str(), 0, 0), 0);
  chmod(boards.Board.PathOf("callsums.cfg").c_str(), 0664);
  EXPECT_EQ(RunProgram(boards.Board).ExitCode, 0);
}

// The board's own user, who may have made any link there, runs as before.
TEST(PlantedFiles, TheBoardsOwnUserWritesThroughItsOwnLinks) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  Boards boards;
  LayUnstampedBoard(boards);
  const BoardDir& dir = boards.Board;
  fs::create_directory(dir.PathOf("logs"));
  fs::rename(dir.PathOf("callers.log"), dir.PathOf("logs/node1.log"));
  fs::rename(dir.PathOf("plain.bul"), dir.PathOf("logs/plain.txt"));
  // The empty name stands for the board folder itself. The loop runs after the moves and so uses
  // the new places; it must also run before PlantLink, which needs a folder its user may write.
  for (const char* name : {"", "/callsums.cfg", "/logs", "/logs/node1.log", "/logs/plain.txt",
                           "/ansi.bul"}) {
    GiveToOtherUser(dir.Path + name);
  }
  chmod(dir.Path.c_str(), 0755);
  PlantLink("logs/node1.log", dir.PathOf("callers.log"));
  PlantLink("logs/plain.txt", dir.PathOf("plain.bul"));
  // Guards the other side of the permission: following links within the board must leave the
  // outside folder as it was.
  const auto outside = TreeState(boards.Outside.Path);
  const ProgramRun run = RunProgramWith(dir, {.AsOtherUser = true});
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(dir.Read("logs/node1.log"), StampLineOf("01:02:03", "04-05-06") + kCall);
  EXPECT_TRUE(dir.Read("logs/plain.txt").starts_with('\f'));
  EXPECT_TRUE(dir.Read("ansi.bul").starts_with('\f'));
  // The bulletin must go through the link to logs/plain.txt; a run that put a new file over the
  // name plain.bul would lose the link.
  EXPECT_EQ(fs::read_symlink(dir.PathOf("plain.bul")), "logs/plain.txt");
  EXPECT_EQ(TreeState(boards.Outside.Path), outside);
}

}  // namespace
