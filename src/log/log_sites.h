#pragma once

#include "log/stamp/stamp_sites.h"
#include "platform/status.h"

// Where the caller log's operations fail, as the failure report shows them;
// the stamp's own sites are in log/stamp/stamp_sites.h.
// A file opened at site S reads at S + 1 and closes at S + 2.
constexpr uint32_t kSiteCountingOpen = MakeSite(0x0003, 0x0010);   // first look at the start date
constexpr uint32_t kSiteCountingReopen = MakeSite(0x0003, 0x0020); // opened again for counting
