/*
 * Writes the zeros case through the real bulletin writers and supplies the patterns to hold the
 * results to. The patterns are loaded with the end date which that case carries, so the two must
 * change together.
 */
#include "support/bulletin_writing.h"

#include <cstdint>
#include <filesystem>

#include "bulletin/ansi_bulletin.h"
#include "bulletin/plain_bulletin.h"
#include "support/bulletin_data.h"

BulletinConsole::BulletinConsole() {
  SetWindow(console, 1, kStatusWindowTop, kScreenColumns, 24);
}

// Row 1 is the window's top row, screen row 7. On a blank row the search gives npos, and npos + 1
// is 0, so the whole text is erased.
std::string BulletinConsole::Row(int row) const {
  std::string text = ScreenRowBytes(console, kStatusWindowTop - 1 + row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::set<std::string> Entries(const BoardDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

const BulletinCase& Zeros() { return BulletinCases()[0]; }

Status WritePlain(FileSystem& files, Console& console, const std::string& path) {
  return WritePlainBulletin(files, console, path, Zeros().BbsName, Zeros().Period, Zeros().Counts);
}

Status WriteAnsi(FileSystem& files, Console& console, const std::string& path) {
  RandomGenerator random;
  uint8_t count = 0;
  return WriteAnsiBulletin(files, console, path, Zeros().BbsName, Zeros().Period, Zeros().Counts,
                           random, count);
}

std::string PlainPattern() { return LoadBulletinPattern("plain_zeros.txt", kCaseEndDate); }
std::string AnsiPattern() { return LoadBulletinPattern("ansi_zeros.txt", kCaseEndDate); }
