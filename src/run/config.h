#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "console/console.h"
#include "log/count/tally.h"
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

/// Zeroes every counter, then reads the configuration file at `path`. When
/// it cannot be opened, shows the two halting lines with the bell and sets
/// `missing`; the run then ends with exit code 0. `open_failure`, when
/// given, receives why the open failed. Run as root, fails with error 5 at
/// kSiteConfigOwner, reading nothing, when the file opened is one that a
/// user other than root could have written (see ForeignConfigWriter), or
/// its name is a link that such a user made: whoever writes it chooses
/// where root writes the bulletins. A bulletin path holding a NUL byte
/// fails with error 3 at kSiteConfigPlainPathNul or kSiteConfigAnsiPathNul.
/// Who other than root may write a file with these facts, in words ("user
/// 1001 (bbs), its owner", "group 5000 (board)", "every user"); empty when
/// no one but root may.
std::string ForeignConfigWriter(const struct stat& facts);

[[nodiscard]] Status LoadRunConfig(FileSystem& files, const char* path, Console& console,
                                   RunConfig& config, Tally& tally, uint8_t& label_colour_count,
                                   bool& missing, Status* open_failure = nullptr);
