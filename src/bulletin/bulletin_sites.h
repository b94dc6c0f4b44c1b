#pragma once

#include "platform/status.h"

/// Where one bulletin's file operations fail, as the failure report shows them.
struct BulletinSites {
  uint32_t Create;     // making the file; its writes fail at +1, its close at +2, its sync at +3
  uint32_t KeepMode;   // giving the new file the permission bits of the one it replaces
  uint32_t Replace;    // renaming the finished file over the old one
};

constexpr BulletinSites kPlainBulletinSites = {
    MakeSite(0x0004, 0x0010), MakeSite(0x0004, 0x0020), MakeSite(0x0004, 0x0030)};
constexpr BulletinSites kAnsiBulletinSites = {
    MakeSite(0x0005, 0x0010), MakeSite(0x0005, 0x0020), MakeSite(0x0005, 0x0030)};

/// Where a bulletin's path is refused, before the run writes anything.
struct BulletinPathSites {
  uint32_t BoardFile;    // it names the caller log, callsums.cfg or the log's rewrite files
  uint32_t PlantedLink;  // run as root, it goes through a link another user could have planted
};

constexpr BulletinPathSites kPlainBulletinPathSites = {MakeSite(0x0004, 0x0008),
                                                       MakeSite(0x0004, 0x0009)};
constexpr BulletinPathSites kAnsiBulletinPathSites = {MakeSite(0x0005, 0x0008),
                                                      MakeSite(0x0005, 0x0009)};
