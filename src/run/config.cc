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

constexpr int kLinesRead = static_cast<int>(std::tuple_size_v<decltype(ConfigText::Raw)>);
// Enough for 50 characters of three UTF-8 bytes each after a byte-order mark.
constexpr size_t kRawLineCapacity = kUtf8ByteOrderMark.size() + 3 * kConfigValueCapacity;

// A file saved as UTF-8 by an editor that knows no code page 437 still
// gives the bytes the bulletins show; any other file is kept byte for byte.
std::string ValueOf(const ConfigText& text, int line) {
  std::string raw = text.Raw[line];
  if (line == 0 && text.Scan.StartsWithMark) raw.erase(0, kUtf8ByteOrderMark.size());
  if (ReadsAsCp437(text.Scan)) return Cp437FromUtf8(raw, kConfigValueCapacity);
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

// A line ends at CR, at CR LF or at an LF alone: an editor on this system
// ends lines with LF, and a lone LF is no character a name or path holds.
void TakeConfigText(ConfigText& text, std::string_view block) {
  ScanUtf8(text.Scan, block);
  for (const char c : block) {
    if (text.Line == kLinesRead) return;
    const bool after_cr = text.AfterCr;
    text.AfterCr = c == '\r';
    if (c == '\n' && after_cr) continue;
    if (c == '\r' || c == '\n') {
      ++text.Line;
    } else if (std::string& raw = text.Raw[text.Line]; raw.size() < kRawLineCapacity) {
      raw += c;
    }
  }
}

RunConfig ConfigValues(const ConfigText& text) {
  return RunConfig{ValueOf(text, 0), ValueOf(text, 2), ValueOf(text, 3)};
}

RunConfig ParseRunConfig(std::string_view bytes) {
  ConfigText text;
  TakeConfigText(text, bytes.substr(0, bytes.find(kEndOfFileMark)));
  return ConfigValues(text);
}

std::string ForeignConfigWriter(const struct stat& st) {
  if (st.st_uid != 0) {
    const passwd* user = getpwuid(st.st_uid);
    return "user " + NumberAndName(st.st_uid, user != nullptr ? user->pw_name : nullptr) +
           ", its owner";
  }
  if ((st.st_mode & S_IWOTH) != 0) return "every user";
  if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0) {
    const group* members = getgrgid(st.st_gid);
    return "group " + NumberAndName(st.st_gid, members != nullptr ? members->gr_name : nullptr);
  }
  return "";
}

Status LoadRunConfig(FileSystem& files, const char* path, Console& console, RunConfig& config,
                     bool& missing, Status* open_failure) {
  missing = false;
  TextReader reader;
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
    struct stat st {};
    const int looked = files.StatOpen(reader.Fd, &st);
    if (looked < 0 || !ForeignConfigWriter(st).empty()) {
      (void)CloseTextReader(reader);
      return looked < 0 ? FailureFromOs(-looked, kSiteConfigOwner)
                        : Failure(kErrorAccessDenied, kSiteConfigOwner);
    }
  }
  // The whole text is read, as whether it is UTF-8 depends on all of it.
  ConfigText text;
  for (;;) {
    std::string_view block;
    if (Status status = NextTextBlock(reader, block); !status.Ok()) return status;
    if (block.empty()) break;
    TakeConfigText(text, block);
  }
  config = ConfigValues(text);
  if (Status closed = CloseTextReader(reader); !closed.Ok()) return closed;
  return CheckNoNulInPaths(config);
}
