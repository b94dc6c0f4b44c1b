#pragma once

#include "platform/status.h"

// Where the stamp and the rewrite of the log fail, as the failure report
// shows them.
// The stamp, in the order its steps run. The new log, written at site S,
// also syncs at S + 3.
constexpr uint32_t kSiteStampLinkLook = MakeSite(0x0002, 0x0008);    // is the log a link?
constexpr uint32_t kSiteStampLinkRead = MakeSite(0x0002, 0x0009);    // where the link points
constexpr uint32_t kSiteStampLook = MakeSite(0x0002, 0x0010);        // first line, call line
constexpr uint32_t kSiteStampFacts = MakeSite(0x0002, 0x0018);       // mode, owner, times
constexpr uint32_t kSiteStampNotAFile = MakeSite(0x0002, 0x0019);    // a device is never replaced
constexpr uint32_t kSiteStampPlantedLink = MakeSite(0x0002, 0x001A);  // as root: a link another user made
constexpr uint32_t kSiteStampSeveralNames = MakeSite(0x0002, 0x001B); // a hard-linked log is never split
constexpr uint32_t kSiteStampReadOnly = MakeSite(0x0002, 0x001C);     // the user may not write the log
constexpr uint32_t kSiteStampOwnerLost = MakeSite(0x0002, 0x001D);    // its owner could not write the new log
constexpr uint32_t kSiteStampFolderRights = MakeSite(0x0002, 0x001E); // the folder: open, make, rename
constexpr uint32_t kSiteStampCopy = MakeSite(0x0002, 0x0020);        // the old log, copied
constexpr uint32_t kSiteStampReplaced = MakeSite(0x0002, 0x0024);    // rotated or cut short meanwhile
constexpr uint32_t kSiteStampInUse = MakeSite(0x0002, 0x0025);       // held open by another program
constexpr uint32_t kSiteStampStillWritten = MakeSite(0x0002, 0x0026);  // written on after the swap
constexpr uint32_t kSiteStampCarryRoom = MakeSite(0x0002, 0x0027);   // room for carried-over lines
constexpr uint32_t kSiteStampCreate = MakeSite(0x0002, 0x0030);      // the new log, beside it
constexpr uint32_t kSiteStampOwner = MakeSite(0x0002, 0x0034);       // owner kept
constexpr uint32_t kSiteStampMode = MakeSite(0x0002, 0x0035);        // permission bits kept
constexpr uint32_t kSiteStampTimes = MakeSite(0x0002, 0x0036);       // last-modified time kept
constexpr uint32_t kSiteStampMade = MakeSite(0x0002, 0x0037);        // which file it is
constexpr uint32_t kSiteStampStillOurs = MakeSite(0x0002, 0x0038);   // still under its name?
constexpr uint32_t kSiteStampKeepOld = MakeSite(0x0002, 0x0040);     // old log as callers.bak
constexpr uint32_t kSiteStampSwap = MakeSite(0x0002, 0x0050);        // new log into place
constexpr uint32_t kSiteStampFolder = MakeSite(0x0002, 0x0060);      // folder opened
constexpr uint32_t kSiteStampFolderSync = MakeSite(0x0002, 0x0061);  // the swap on disk
constexpr uint32_t kSiteStampFolderClose = MakeSite(0x0002, 0x0062);
constexpr uint32_t kSiteStampDropOld = MakeSite(0x0002, 0x0070);   // callers.bak deleted
constexpr uint32_t kSiteStampDropSync = MakeSite(0x0002, 0x0071);  // the delete on disk
// A later run, on a callers.bak that a cut carry-over kept.
constexpr uint32_t kSiteStampFollowUp = MakeSite(0x0002, 0x0080);     // callers.bak read
constexpr uint32_t kSiteStampFollowUpLog = MakeSite(0x0002, 0x0084);  // the rest put in the log
