#pragma once

#include "bulletin/bulletin_sites.h"

/// The web page and the JSON are written as the bulletins are, so they fail
/// at the same steps, each under a number of its own.
constexpr BulletinSites kWebPageSites = {
    MakeSite(0x0006, 0x0010), MakeSite(0x0006, 0x0020), MakeSite(0x0006, 0x0030),
    MakeSite(0x0006, 0x0008), MakeSite(0x0006, 0x0009)};
constexpr BulletinSites kJsonSites = {
    MakeSite(0x0007, 0x0010), MakeSite(0x0007, 0x0020), MakeSite(0x0007, 0x0030),
    MakeSite(0x0007, 0x0008), MakeSite(0x0007, 0x0009)};
