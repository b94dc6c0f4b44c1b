#include "run/config.h"

#include <grp.h>
#include <pwd.h>

#include <array>

#include "platform/board_files.h"
#include "platform/cp437.h"
#include "platform/error_numbers.h"
#include "platform/path_walk.h"
#include "platform/text_reader.h"
#include "run/run_sites.h"

namespace {

constexpr int kLinesRead = 4;
// Enough for 50 characters of three UTF-8 bytes each after a byte-order mark.
constexpr size_t kRawLineCapacity = kUtf8ByteOrderMark.size() + 3 * kConfigValueCapacity;

// The first bytes of the four lines as they come, and what the whole text is.
struct ConfigLines {
  std::array<std::string, kLinesRead> Raw;
  int Line = 0;          // the line being read; kLinesRead once all are in
  bool AfterCr = false;  // the last byte was a CR, so an LF now belongs to its line end
  Utf8Scan Scan;
};

// A line ends at CR, at CR LF or at an LF alone: an editor on this system
// ends lines with LF, and a lone LF is no character a name or path holds.
void TakeBlock(ConfigLines& lines, std::string_view block) {
  ScanUtf8(lines.Scan, block);
  for (const char c : block) {
    if (lines.Line == kLinesRead) return;
    const bool after_cr = lines.AfterCr;
    lines.AfterCr = c == '\r';
    if (c == '\n' && after_cr) continue;
    if (c == '\r' || c == '\n') {
      ++lines.Line;
    } else if (std::string& raw = lines.Raw[lines.Line]; raw.size() < kRawLineCapacity) {
      raw += c;
    }
  }
}

// A file saved as UTF-8 by an editor that knows no code page 437 still
// gives the bytes the bulletins show; any other file is kept byte for byte.
std::string ValueOf(const ConfigLines& lines, int line) {
  const std::string& raw = lines.Raw[line];
  if (ReadsAsCp437(lines.Scan)) return Cp437FromUtf8(raw, kConfigValueCapacity);
  return raw.substr(0, kConfigValueCapacity);
}

// "1001 (bbs)", or the number alone where it has no name.
std::string NumberAndName(unsigned long number, const char* name) {
  std::string text = std::to_string(number);
  if (name != nullptr) text += std::string(" (") + name + ")";
  return text;
}

// A NUL byte ends a name for the system: a path holding one would make
// another file than the one written there.
Status CheckNoNulInPaths(const RunConfig& config) {
  if (config.PlainBulletinPath.find('\0') != std::string::npos) {
    return Failure(kErrorPathNotFound, kSiteConfigPlainPathNul);
  }
  if (config.AnsiBulletinPath.find('\0') != std::string::npos) {
    return Failure(kErrorPathNotFound, kSiteConfigAnsiPathNul);
  }
  return Success();
}

}  // namespace

std::string ForeignConfigWriter(const struct stat& facts) {
  if (facts.st_uid != 0) {
    const passwd* user = getpwuid(facts.st_uid);
    return "user " + NumberAndName(facts.st_uid, user != nullptr ? user->pw_name : nullptr) +
           ", its owner";
  }
  if ((facts.st_mode & S_IWOTH) != 0) return "every user";
  if ((facts.st_mode & S_IWGRP) != 0 && facts.st_gid != 0) {
    const group* members = getgrgid(facts.st_gid);
    return "group " + NumberAndName(facts.st_gid, members != nullptr ? members->gr_name : nullptr);
  }
  return "";
}

Status LoadRunConfig(FileSystem& files, const char* path, Console& console, RunConfig& config,
                     Tally& tally, uint8_t& label_colour_count, bool& missing,
                     Status* open_failure) {
  tally = Tally{};
  label_colour_count = 0;
  missing = false;
  static TextReader reader;
  // Walked to from the board folder and opened there without following a
  // link; run as root, a link on the way that another user could have
  // planted or swapped is refused before anything of it is read.
  // A folder under the name is refused as DOS refuses to open one as a file.
  bool refused = false;
  const int fd = OpenBoardFileToRead(files, path, refused);
  if (refused) return Failure(kErrorAccessDenied, kSiteConfigOwner);
  AdoptTextReader(files, fd, kSiteConfigOpen, reader);
  if (fd < 0) {
    if (open_failure != nullptr) *open_failure = FailureForPath(-fd, path, kSiteConfigOpen);
    WriteText(console, "CALLSUMS.CFG not Found!!");
    EndLine(console);
    WriteText(console, "Callsums Halting!!!\a");
    EndLine(console);
    missing = true;
    return Success();
  }
  // Four short lines: a device given as the file is read no further than this.
  reader.DeviceBound = kConfigDeviceBound;
  if (RunningAsRoot()) {
    // Judged by the file opened, which no swap of the name changes.
    struct stat facts {};
    const int looked = files.StatOpen(reader.Fd, &facts);
    if (looked < 0 || !ForeignConfigWriter(facts).empty()) {
      (void)CloseTextReader(reader);
      return looked < 0 ? FailureFromOs(-looked, kSiteConfigOwner)
                        : Failure(kErrorAccessDenied, kSiteConfigOwner);
    }
  }
  // The whole text is read, as whether it is UTF-8 depends on all of it.
  ConfigLines lines;
  for (;;) {
    std::string_view block;
    if (Status status = NextTextBlock(reader, block); !status.Ok()) return status;
    if (block.empty()) break;
    TakeBlock(lines, block);
  }
  if (lines.Scan.StartsWithMark) lines.Raw[0].erase(0, kUtf8ByteOrderMark.size());
  config.BbsName = ValueOf(lines, 0);
  config.PlainBulletinPath = ValueOf(lines, 2);
  config.AnsiBulletinPath = ValueOf(lines, 3);
  if (Status closed = CloseTextReader(reader); !closed.Ok()) return closed;
  return CheckNoNulInPaths(config);
}
