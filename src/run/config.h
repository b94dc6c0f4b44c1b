#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/cp437.h"
#include "platform/file_system.h"
#include "platform/status.h"

constexpr size_t kConfigValueCapacity = 50;
/// How much of a callsums.cfg that is not a plain file (a device) is read.
constexpr uint64_t kConfigDeviceBound = 64 * 1024;

/// What callsums.cfg says: each value is the first 50 bytes of its line,
/// kept exactly as written.
struct RunConfig {
  std::string BbsName;            // line 1
  std::string PlainBulletinPath;  // line 3
  std::string AnsiBulletinPath;   // line 4
};

/// The configuration's text as it is read, a block at a time: the first
/// bytes of its first four lines, and whether the whole text reads as UTF-8.
struct ConfigText {
  std::array<std::string, 4> Raw;
  int Line = 0;          // the line being read; 4 once all are in
  bool AfterCr = false;  // the last byte was a CR, so an LF now belongs to its line end
  Utf8Scan Scan;
};

/// Takes the next block of the text (up to a byte 26, as the reader gives it).
void TakeConfigText(ConfigText& text, std::string_view block);

/// The values the whole text gives: lines 1, 3 and 4, each its first 50
/// characters, a line ending at CR, CR LF or LF alone; a text that reads as
/// UTF-8 (with or without its byte-order mark) turned into code page 437
/// where every character has a byte there, any other kept byte for byte.
RunConfig ConfigValues(const ConfigText& text);

/// The values of a callsums.cfg of these bytes, whose text ends at a byte 26:
/// what LoadRunConfig gives for such a file.
RunConfig ParseRunConfig(std::string_view bytes);

/// Who other than root may write a file with this struct stat, in words
/// ("user 1001 (bbs), its owner", "group 5000 (board)", "every user");
/// empty when no one but root may.
std::string ForeignConfigWriter(const struct stat& st);

/// Opens the configuration file at `path`, checks it and hands its text to
/// TakeConfigText. When it cannot be opened, shows the two halting lines
/// with the bell and sets `missing`; the run then ends with exit code 0.
/// `open_failure`, when given, receives why the open failed. Run as root,
/// fails with error 5 at kSiteConfigOwner, reading nothing, when the file
/// opened is one that a user other than root could have written (see
/// ForeignConfigWriter), or its name is a link that such a user made:
/// whoever writes it chooses where root writes the bulletins. A bulletin
/// path holding a NUL byte fails with error 3 at kSiteConfigPlainPathNul or
/// kSiteConfigAnsiPathNul, the values read still.

[[nodiscard]] Status LoadRunConfig(FileSystem& files, const char* path, Console& console,
                                   RunConfig& config, bool& missing,
                                   Status* open_failure = nullptr);
