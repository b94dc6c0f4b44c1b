#include "platform/dos_path.h"

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/board_files.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/error_numbers.h"

namespace {

using Parts = std::vector<std::string>;

char UpperOf(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsLetter(char c) { return UpperOf(c) >= 'A' && UpperOf(c) <= 'Z'; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The names between separators; empty ones (as in "a\\b") say nothing.
Parts SplitParts(std::string_view text, bool (*separator)(char)) {
  Parts parts;
  std::string part;
  for (const char c : text) {
    if (!separator(c)) {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(std::move(part));
      part.clear();
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

enum class Device { None, Null, Console, Other };

// DOS knows its devices by name in every folder, with any extension.
Device DeviceOf(std::string_view part, std::string& name) {
  if (!part.empty() && part.back() == ':') part.remove_suffix(1);
  std::string base(part.substr(0, part.find('.')));
  for (char& c : base) c = UpperOf(c);
  static constexpr std::string_view kOthers[] = {"PRN",  "AUX",  "LPT1", "LPT2", "LPT3",
                                                 "COM1", "COM2", "COM3", "COM4"};
  name = base;
  if (base == "NUL") return Device::Null;
  if (base == "CON") return Device::Console;
  for (const std::string_view other : kOthers) {
    if (base == other) return Device::Other;
  }
  return Device::None;
}

// The name as this host's folders spell it, in UTF-8: a byte of code page
// 437 beyond ASCII becomes the UTF-8 form of its glyph.
std::string Utf8SpellingOf(const std::string& name) {
  std::string utf8;
  for (const char byte : name) {
    if (static_cast<uint8_t>(byte) < 0x80) {
      utf8 += byte;
    } else {
      AppendCp437AsUtf8(utf8, static_cast<uint8_t>(byte));
    }
  }
  return utf8;
}

// `name` itself when it is in `folder`, else the one entry that differs from
// it only in letter case; false when neither is there.
bool FindSpelling(FileSystem& files, const std::string& folder, const std::string& name,
                  std::string& found) {
  struct stat st;
  found = name;
  if (files.StatLink(Join(folder, name).c_str(), &st) == 0) return true;
  return FindOtherLetterCase(folder, name, found);
}

// The name of `name` in `folder`: itself or one other letter case, else the
// same in UTF-8, as a folder made on this host spells a name of letters
// beyond ASCII. Sets `exists` when one is there.
std::string FindEntry(FileSystem& files, const std::string& folder, const std::string& name,
                      bool& exists) {
  if (name == "." || name == "..") {
    struct stat st;
    exists = files.StatLink(Join(folder, name).c_str(), &st) == 0;
    return name;
  }
  std::string found;
  exists = FindSpelling(files, folder, name, found);
  if (exists) return found;
  const std::string utf8 = Utf8SpellingOf(name);
  if (utf8 != name && FindSpelling(files, folder, utf8, found)) {
    exists = true;
    return found;
  }
  return name;
}

// A name with dots at its end, such as "STATS.", other than "." and "..":
// DOS drops them, so the name is "STATS" unless the host has it with the dots.
// `folder_exists` says whether `folder` is there to look in.
std::string AsDosSpellsIt(FileSystem& files, const std::string& folder,
                          const std::string& name, bool folder_exists) {
  const size_t kept = name.find_last_not_of('.');
  if (kept == std::string::npos || kept + 1 == name.size()) return name;
  struct stat st;
  if (folder_exists && files.StatLink(Join(folder, name).c_str(), &st) == 0) return name;
  return name.substr(0, kept + 1);
}

// `folder` or a folder inside it.
bool Contains(std::string_view folder, std::string_view inner) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder == "/") return !inner.empty() && inner.front() == '/';
  return inner == folder || (inner.starts_with(folder) && inner[folder.size()] == '/');
}

// `folder` without its last `count` parts.
std::string FolderAbove(const std::string& folder, size_t count) {
  std::string above = folder;
  for (size_t i = 0; i < count; ++i) {
    const size_t slash = above.find_last_of('/');
    above = slash == 0 || slash == std::string::npos ? "/" : above.substr(0, slash);
  }
  return above;
}

// Where the path enters the board folder, when its first folders are the
// board folder's last ones, as C:\SF\... for a board in /home/bbs/dos/SF:
// those folders are the board's own, whatever other spellings lie beside
// them. Takes the longest such match; drops the matched parts. Sets `root`
// to the folder that is then the drive's root.
bool StartFromBoard(const std::string& board_folder, Parts& parts, std::string& start,
                    std::string& root) {
  const Parts board = SplitParts(board_folder, [](char c) { return c == '/'; });
  const size_t folders = parts.empty() ? 0 : parts.size() - 1;
  for (size_t k = std::min(folders, board.size()); k >= 1; --k) {
    bool same = true;
    for (size_t i = 0; i < k && same; ++i) same = SameDosName(parts[i], board[board.size() - k + i]);
    if (!same) continue;
    start = board_folder;
    root = FolderAbove(board_folder, k);
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(k));
    return true;
  }
  return false;
}

// The mapped drive holding the board folder, the innermost should several;
// empty when none does.
std::string MappedBoardDrive(const DosDrives& drives) {
  std::string root;
  for (const std::string& folder : drives.Folders) {
    if (!folder.empty() && Contains(folder, drives.BoardFolder) && folder.size() > root.size()) {
      root = folder;
    }
  }
  return root;
}

// Where a path from the root of the board's drive starts: that root when
// the drive is mapped, else the board folder the path passes through.
bool StartOnBoardDrive(const DosDrives& drives, Parts& parts, std::string& start,
                       std::string& root) {
  start = MappedBoardDrive(drives);
  root = start;
  return !start.empty() || StartFromBoard(drives.BoardFolder, parts, start, root);
}

// Stands for the letter of the board's drive, which a path from \ leaves unsaid.
constexpr char kBoardsDrive = 0;

Status Unmapped(char letter, uint32_t site, HostPath& host) {
  host.Problem = letter == kBoardsDrive
                     ? "Board's Drive not Found!! Set " + std::string(kDriveVariablePrefix) +
                           "<its Letter> to its Folder."
                     : std::string("Drive ") + letter + ": not Found!! Set " +
                           std::string(kDriveVariablePrefix) + letter + " to its Folder.";
  return Failure(kErrorPathNotFound, site);
}

// The folder the path starts from, and its parts after any drive. Sets
// `root` to the root of its drive where that is known, which ".." does not
// leave, as on DOS.
Status StartOf(const DosDrives& drives, std::string_view text, uint32_t site, HostPath& host,
               std::string& start, std::string& root, Parts& parts) {
  const bool has_drive = text.size() >= 2 && IsLetter(text[0]) && text[1] == ':';
  const std::string_view rest = has_drive ? text.substr(2) : text;
  parts = SplitParts(rest, IsSeparator);
  const bool from_root = !rest.empty() && IsSeparator(rest.front());
  // At a root, "." and ".." stay there.
  while (from_root && !parts.empty() && (parts.front() == "." || parts.front() == "..")) {
    parts.erase(parts.begin());
  }
  if (!has_drive) {
    if (rest.front() == '/') {
      start = "/";
    } else if (from_root && !StartOnBoardDrive(drives, parts, start, root)) {
      return Unmapped(kBoardsDrive, site, host);
    } else if (!from_root && !MappedBoardDrive(drives).empty()) {
      // From the board folder, on a drive whose root is known.
      start = drives.BoardFolder;
      root = MappedBoardDrive(drives);
    }
    return Success();
  }
  const char letter = UpperOf(text[0]);
  const std::string& mapped = drives.Folders[static_cast<size_t>(letter - 'A')];
  if (!from_root) {
    // A drive's current folder: the board's on the board's drive, else its root.
    if (mapped.empty()) return Unmapped(letter, site, host);
    start = Contains(mapped, drives.BoardFolder) ? drives.BoardFolder : mapped;
    root = mapped;
  } else if (!mapped.empty()) {
    start = mapped;
    root = mapped;
  } else if (!MappedBoardDrive(drives).empty() ||
             !StartFromBoard(drives.BoardFolder, parts, start, root)) {
    // Once the board's drive is mapped, another letter is another disk.
    return Unmapped(letter, site, host);
  }
  return Success();
}

}  // namespace

DosDrives DrivesOfThisRun() {
  DosDrives drives;
  drives.BoardFolder = CurrentFolder();
  for (int i = 0; i < kDriveCount; ++i) {
    std::string variable(kDriveVariablePrefix);
    variable += static_cast<char>('A' + i);
    const char* value = getenv(variable.c_str());
    if (value == nullptr || *value == '\0') continue;
    // The folder as the board folder is given, with no link or ".." on the way.
    char* real = realpath(value, nullptr);
    drives.Folders[static_cast<size_t>(i)] = real != nullptr ? real : value;
    free(real);
  }
  return drives;
}

Status ResolveDosPath(FileSystem& files, const DosDrives& drives, std::string_view path,
                      uint32_t site, HostPath& host) {
  host = HostPath{};
  std::string_view text = path;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return Success();
  std::string start;
  std::string root;
  Parts parts;
  if (Status status = StartOf(drives, text, site, host, start, root, parts); !status.Ok()) {
    return status;
  }
  std::string device;
  switch (parts.empty() ? Device::None : DeviceOf(parts.back(), device)) {
    case Device::Null:
      host.Target = PathTarget::Discard;
      host.Path = kNullDevice;
      return Success();
    case Device::Console:
      return Success();
    case Device::Other:
      host.Problem = "Device " + device + " not Ready!!";
      return Failure(kErrorDriveNotReady, site);
    case Device::None:
      break;
  }
  host.Target = PathTarget::File;
  host.Path = start;
  bool exists = true;
  for (const std::string& given : parts) {
    if (!root.empty() && (given == "." || given == "..")) {
      // On a drive, as DOS reads it: ".." at the drive's root stays there.
      if (given == ".." && host.Path != root && Contains(root, host.Path)) {
        host.Path = FolderAbove(host.Path, 1);
      }
      continue;
    }
    const std::string part = AsDosSpellsIt(files, host.Path, given, exists);
    // Below a part that is not there, nothing is there to find.
    const std::string name = exists ? FindEntry(files, host.Path, part, exists) : part;
    host.Path = Join(host.Path, name);
  }
  return Success();
}
