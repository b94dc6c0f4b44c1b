/*
 * Lays out a board, runs the program on it and checks that it refuses: exit code 5, the expected
 * texts, and both folder trees the same before and after. The small builders compose the expected
 * Refusal, while WithConfig and Then compose the steps that spoil a board. ExpectRefused ties them
 * together, and takes its first snapshot only after the last of those steps.
 */
#include "support/refused_run.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/bulletin_data.h"
#include "support/other_runs.h"
#include "support/stamp_board.h"

namespace fs = std::filesystem;

std::map<std::string, std::string> TreeState(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    const struct stat st = FileFacts(path);
    std::string state = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " " +
                        std::to_string(st.st_nlink) + " ";
    if (S_ISLNK(st.st_mode)) {
      state += "link to " + fs::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      // Time and bytes are recorded for regular files alone, so a rewrite with the same bytes
      // still shows through its new time.
      state += std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
               ": " + Printable(ReadFileBytes(path));
    }
    // Keys are relative to `folder` and keep the leading slash, as in "/plain.bul".
    entries[path.substr(folder.size())] = state;
  }
  return entries;
}

void LayUnstampedBoard(const Boards& boards, const std::string& config) {
  const BoardDir& dir = boards.Board;
  dir.Write("callsums.cfg", config);
  dir.Write("callers.log", kCall);
  // Set after the write, which would itself move the time.
  SetFileTime(dir.PathOf("callers.log"), LocalMoment(1995, 3, 7, 9, 5, 4));
  dir.Write("plain.bul", "last night's plain bulletin\r\n");
  dir.Write("ansi.bul", "last night's ANSI bulletin\r\n");
  boards.Outside.Write("victim.txt", "Someone else's file, no stamp in it.\r\n");
}

Refusal OfBulletin(bool plain, const std::string& path, const char* offset, const char* reason) {
  // The segment follows the bulletin: plain with offset "0008" gives "Runtime error 005 at
  // 0004:0008.", and ANSI gives 0005:0008. The empty last field means that no window rows are
  // expected.
  return {std::string("Runtime error 005 at ") + (plain ? "0004:" : "0005:") + offset + ".\r\n",
          std::string("callsums: cannot write the ") + (plain ? "plain" : "ANSI") +
              " bulletin to " + path + ": " + reason + "\n",
          ""};
}

Refusal OnBoardFile(bool plain, const std::string& path, const std::string& clash) {
  return OfBulletin(plain, path, "0008", ("it is the same file as " + clash).c_str());
}

Refusal PlantedBulletin(bool plain, const std::string& path) {
  return OfBulletin(plain, path, "0009", kPlantedWords);
}

Refusal OfLog(const char* offset, const std::string& reason) {
  return {std::string("Runtime error 005 at 0002:") + offset + ".\r\n",
          "callsums: cannot stamp callers.log: " + reason + "\n", kStampShown};
}

Refusal PlantedLog() {
  Refusal refusal = OfLog("001A", kPlantedWords);
  // This refusal comes before the stamp's message is shown, so the window that OfLog fills in must
  // be empty.
  refusal.Window.clear();
  return refusal;
}

void ExpectRefused(const RefusedRun& c) {
  SCOPED_TRACE(c.Name);
  Boards boards;
  LayUnstampedBoard(boards);
  c.Lay(boards);
  // Taken after c.Lay, so the changes that the case itself makes do not count as the program's.
  const auto before = std::pair{TreeState(boards.Board.Path), TreeState(boards.Outside.Path)};
  const ProgramRun run = RunProgramWith(boards.Board, {.AsOtherUser = c.AsOtherUser});
  std::string words = c.Shown.Words;
  // The board's path is known only once the board exists, so cases write BOARD; the first
  // occurrence, five letters, is replaced.
  if (const size_t at = words.find("BOARD"); at != std::string::npos) {
    words.replace(at, 5, boards.Board.Path);
  }
  EXPECT_EQ(run.ExitCode, 5);
  EXPECT_EQ(run.Stdout, c.Shown.Report);
  EXPECT_EQ(run.Words, words);
  EXPECT_EQ(WindowRows(run.Stderr), c.Shown.Window) << run.Stderr;
  EXPECT_EQ(TreeState(boards.Board.Path), before.first);
  EXPECT_EQ(TreeState(boards.Outside.Path), before.second);
}

std::function<void(const Boards&)> WithConfig(const std::string& plain, const std::string& ansi) {
  // Captures copies, because the step runs later, when the caller's strings may be gone.
  return [=](const Boards& b) {
    b.Board.Write("callsums.cfg", "The Dusty Modem\r\n\r\n" + plain + "\r\n" + ansi + "\r\n");
  };
}

std::function<void(const Boards&)> Then(std::function<void(const Boards&)> first,
                                        std::function<void(const Boards&)> second) {
  return [=](const Boards& b) {
    // The order matters: `second` works on the board as `first` left it.
    first(b);
    second(b);
  };
}
