#pragma once

#include "platform/status.h"

// Where the run's own operations fail, as the failure report shows them.
constexpr uint32_t kSiteConfigOpen = MakeSite(0x0001, 0x0010);  // reads +1, close +2
// A bulletin path's drive has no host folder (3), or names a device (152).
constexpr uint32_t kSitePlainBulletinPath = MakeSite(0x0004, 0x0005);
constexpr uint32_t kSiteAnsiBulletinPath = MakeSite(0x0005, 0x0005);
// Run as root: callsums.cfg is not root's, or a user other than root may write it.
constexpr uint32_t kSiteConfigOwner = MakeSite(0x0001, 0x0018);
// A bulletin path of callsums.cfg holds a NUL byte, which would cut the name
// short: line 3 (the plain bulletin's) or line 4 (the ANSI one's).
constexpr uint32_t kSiteConfigPlainPathNul = MakeSite(0x0001, 0x0016);
constexpr uint32_t kSiteConfigAnsiPathNul = MakeSite(0x0001, 0x0017);
constexpr uint32_t kSiteBoardLock = MakeSite(0x0001, 0x0020);   // the board locked for this run
