#pragma once

#include "platform/status.h"

/// Where one bulletin's file operations fail, as the failure report shows them.
struct BulletinSites {
  uint32_t Create;     // making the file; its writes fail at +1, its close at +2, its sync at +3
  uint32_t KeepMode;   // giving the new file the permission bits of the one it replaces
  uint32_t Replace;    // renaming the finished file over the old one
  // Checked before the run writes anything: the path names one of the
  // board's own files; run as root, it goes through a link that another
  // user could have planted (checked again when the file is made).
  uint32_t BoardFile;
  uint32_t PlantedLink;
};

constexpr BulletinSites kPlainBulletinSites = {
    MakeSite(0x0004, 0x0010), MakeSite(0x0004, 0x0020), MakeSite(0x0004, 0x0030),
    MakeSite(0x0004, 0x0008), MakeSite(0x0004, 0x0009)};
constexpr BulletinSites kAnsiBulletinSites = {
    MakeSite(0x0005, 0x0010), MakeSite(0x0005, 0x0020), MakeSite(0x0005, 0x0030),
    MakeSite(0x0005, 0x0008), MakeSite(0x0005, 0x0009)};

