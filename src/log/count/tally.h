#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

// The one table of the figures that the bulletins show, in their order (row
// 1 left, row 1 right, row 2 left, ...): each figure's Tally field, its name
// in the JSON (snake_case; never changed once published) and its label in
// the bulletins (code page 437 bytes, with their own blanks and dot leaders;
// byte 196 is the line piece of the arrows in rows 6 and 7). The Tally's
// fields, the bulletin rows, the JSON names and the tests' printing are all
// made from it.
#define CALLSUMS_BULLETIN_FIGURES(X)                                                  \
  X(TotalCalls, "total_calls", "  Total Calls........... ")                           \
  X(SysopComments, "sysop_comments", "Comments to Sysop..... ")                       \
  X(Connects1200, "connects_1200_2400", "  1200/2400 Connects.... ")                  \
  X(ChatRequests, "chat_requests", "Requested Sysop Chat.. ")                         \
  X(Connects4800, "connects_4800_9600", "  4800/9600 Connects.... ")                  \
  X(BulletinsRead, "bulletins_read", "Bulletins Read........ ")                       \
  X(Connects14400, "connects_12000_16800", "  14.4/16.8 Connects.... ")               \
  X(BadPasswords, "bad_passwords", "Incorrect Passwords... ")                         \
  X(Connects19200, "connects_19200_21600", "  19.2/21.6 Connects.... ")               \
  X(ArqConnections, "arq_connections", "ARQ Type Connections.. ")                     \
  X(Connects24000, "connects_24000_26400", "  24.0/26.4 Connects.... ")               \
  X(FilesDownloaded, "files_downloaded", "Files  Downloaded <\xC4\xC4\xC4 ")          \
  X(Connects28800, "connects_28800_33600", "  28.8 Connects......... ")               \
  X(FilesUploaded, "files_uploaded", "Files  Uploaded \xC4\xC4\xC4\xC4\xC4> ")        \
  X(NewMembers, "new_members", "  New Members Logged on. ")                           \
  X(BatchTransfers, "batch_transfers", "Batch File Transfers.. ")                     \
  X(PublicMessages, "public_messages", "  Public Messages Left.. ")                   \
  X(PrivateMessages, "private_messages", "Private Messages Left. ")                   \
  X(RipGraphics, "rip_graphics", "  Chose RIP Graphics.... ")                         \
  X(AnsiGraphics, "ansi_graphics", "Chose Ansi Graphics... ")                         \
  X(DoorsRun, "doors_run", "  Online Live Doors Ran. ")                               \
  X(SysopOnlyUploads, "sysop_only_uploads", "Sysop-Only Uploads.... ")                \
  X(MessagesDeleted, "messages_deleted", "  Messages Deleted...... ")                 \
  X(SpecialMessages, "special_messages", "Special Message Sends. ")                   \
  X(PhoneChanges, "phone_changes", "  Changed Phone Number.. ")                       \
  X(PasswordChanges, "password_changes", "Changed Old Passwords. ")                   \
  X(SecurityChanges, "security_changes", " Sec. Levels Changed... ")                  \
  X(InactivityLogoffs, "inactivity_logoffs", "No Activity Log-Offs.. ")

/// The run's counters: the bulletins' figures, and the lines read, which
/// only the screen shows. They are 64-bit so that no log is too large to
/// count exactly.
struct Tally {
#define CALLSUMS_TALLY_FIELD(field, json_key, label) int64_t field = 0;
  CALLSUMS_BULLETIN_FIGURES(CALLSUMS_TALLY_FIELD)
#undef CALLSUMS_TALLY_FIELD
  int64_t LinesRead = 0;

  friend bool operator==(const Tally&, const Tally&) = default;
};

using TallyField = int64_t Tally::*;

/// A field of the Tally with its names.
struct TallyFigure {
  std::string_view Name;     // the field's own name, for the tests' printing
  TallyField Field;
  std::string_view JsonKey;  // empty for LinesRead
  std::string_view Label;    // empty for LinesRead
};

/// Every field of the Tally: the bulletins' figures in their order, then
/// LinesRead.
inline constexpr TallyFigure kTallyFigures[] = {
#define CALLSUMS_TALLY_FIGURE(field, json_key, label) {#field, &Tally::field, json_key, label},
    CALLSUMS_BULLETIN_FIGURES(CALLSUMS_TALLY_FIGURE)
#undef CALLSUMS_TALLY_FIGURE
    {"LinesRead", &Tally::LinesRead, "", ""},
};
constexpr int kBulletinFigureCount = static_cast<int>(std::size(kTallyFigures)) - 1;
static_assert(sizeof(Tally) == sizeof(int64_t) * std::size(kTallyFigures));

/// TotalCalls is the sum of the six connection bands, set once after counting.
void ApplyTotalCallsRule(Tally& tally);
