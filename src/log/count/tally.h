#pragma once

#include <cstdint>

/// The run's counters. They are 64-bit so that no log is too large to count
/// exactly.
struct Tally {
  int64_t AnsiGraphics = 0;
  int64_t Connects1200 = 0;
  int64_t Connects4800 = 0;
  int64_t Connects14400 = 0;
  int64_t Connects19200 = 0;
  int64_t Connects24000 = 0;
  int64_t Connects28800 = 0;
  int64_t FilesDownloaded = 0;
  int64_t PublicMessages = 0;
  int64_t RipGraphics = 0;
  int64_t SysopOnlyUploads = 0;
  int64_t PrivateMessages = 0;
  int64_t FilesUploaded = 0;
  int64_t DoorsRun = 0;
  int64_t TotalCalls = 0;
  int64_t LinesRead = 0;
  int64_t BatchTransfers = 0;
  int64_t ArqConnections = 0;
  int64_t SysopComments = 0;
  int64_t NewMembers = 0;
  int64_t BulletinsRead = 0;
  int64_t ChatRequests = 0;
  int64_t BadPasswords = 0;
  int64_t MessagesDeleted = 0;
  int64_t PhoneChanges = 0;
  int64_t PasswordChanges = 0;
  int64_t SpecialMessages = 0;
  int64_t SecurityChanges = 0;
  int64_t InactivityLogoffs = 0;

  friend bool operator==(const Tally&, const Tally&) = default;
};

using TallyField = int64_t Tally::*;

/// TotalCalls is the sum of the six connection bands, set once after counting.
void ApplyTotalCallsRule(Tally& tally);
