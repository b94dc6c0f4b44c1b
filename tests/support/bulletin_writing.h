// What the tests of bulletin writing share: the status window the writers
// show their rows on, the zeros case written as either bulletin, and the
// names a board folder holds afterwards.
#pragma once

#include <set>
#include <string>

#include "console/console.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "support/board_dir.h"
#include "support/bulletin_cases.h"

constexpr int kStatusWindowTop = 7;

struct BulletinConsole {
  BulletinConsole();
  Console console;

  // A row of the status window without its trailing blanks.
  std::string Row(int row) const;
};

std::set<std::string> Entries(const BoardDir& dir);

const BulletinCase& Zeros();

Status WritePlain(FileSystem& files, Console& console, const std::string& path);
Status WriteAnsi(FileSystem& files, Console& console, const std::string& path);

std::string PlainPattern();
std::string AnsiPattern();
