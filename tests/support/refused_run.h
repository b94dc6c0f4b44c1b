#pragma once

#include <functional>
#include <map>
#include <string>

#include "support/board_dir.h"

// Boards on which a run is expected to refuse its work: what it shows, and
// a check that it changed nothing, in the board or outside it.

constexpr char kRefusedConfig[] = "The Dusty Modem\r\n\r\nplain.bul\r\nansi.bul\r\n";
/// The unstamped log of a refused board: a call line and a connection.
constexpr char kCall[] = "Joe called at 01:02:03 on 04-05-06\r\nConnected at 2400 baud\r\n";

/// Everything under `folder`, path by path: what each entry is, its owner,
/// permission bits and last-modified time, and a file's bytes.
std::map<std::string, std::string> TreeState(const std::string& folder);

/// A board, beside a folder outside it that holds a file of someone else's.
struct Boards {
  BoardDir Board;
  BoardDir Outside;
  std::string Victim() const { return Outside.PathOf("victim.txt"); }
};

/// The board with an unstamped log (kCall) and last night's bulletins, and
/// "victim.txt" outside it.
void LayUnstampedBoard(const Boards& boards, const std::string& config = kRefusedConfig);

/// What a refused run shows: the report on standard output (the exit code is
/// its number), the words after the screen and the status window's rows.
struct Refusal {
  std::string Report;
  std::string Words;  // "BOARD" stands for the board's folder
  std::string Window;
};

constexpr char kStampShown[] = "Writing Date in Callers.log, One Moment.......\n";
constexpr char kPlantedWords[] =
    "run as root, a link that another user could have planted leads to it";

/// A bulletin refused at offset `offset` of its segment, for `reason`.
Refusal OfBulletin(bool plain, const std::string& path, const char* offset, const char* reason);
Refusal OnBoardFile(bool plain, const std::string& path, const std::string& clash);
Refusal PlantedBulletin(bool plain, const std::string& path);
/// The log refused at 0002:`offset`, after the stamp's first message.
Refusal OfLog(const char* offset, const std::string& reason);
/// The log refused as reached through a link planted for root (0002:001A),
/// before anything of it is read: the same, stamped or not.
Refusal PlantedLog();

struct RefusedRun {
  const char* Name;
  std::function<void(const Boards&)> Lay;  // after LayUnstampedBoard
  Refusal Shown;
  bool AsOtherUser = false;
};

/// Runs the program on the board laid for `c`: it stops with error 5, its
/// report and words, and no file in the board or outside it has changed in
/// any way.
void ExpectRefused(const RefusedRun& c);

/// Steps for RefusedRun::Lay.
std::function<void(const Boards&)> WithConfig(const std::string& plain, const std::string& ansi);
std::function<void(const Boards&)> Then(std::function<void(const Boards&)> first,
                                        std::function<void(const Boards&)> second);
