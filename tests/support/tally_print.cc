#include "support/tally_print.h"

namespace {

struct NamedField {
  const char* Name;
  TallyField Field;
};

#define FIELD(name) {#name, &Tally::name}
constexpr NamedField kFields[] = {
    FIELD(AnsiGraphics),     FIELD(Connects1200),      FIELD(Connects4800),
    FIELD(Connects14400),    FIELD(Connects19200),     FIELD(Connects24000),
    FIELD(Connects28800),    FIELD(FilesDownloaded),   FIELD(PublicMessages),
    FIELD(RipGraphics),      FIELD(SysopOnlyUploads),  FIELD(PrivateMessages),
    FIELD(FilesUploaded),    FIELD(DoorsRun),          FIELD(TotalCalls),
    FIELD(LinesRead),        FIELD(BatchTransfers),    FIELD(ArqConnections),
    FIELD(SysopComments),    FIELD(NewMembers),        FIELD(BulletinsRead),
    FIELD(ChatRequests),     FIELD(BadPasswords),      FIELD(MessagesDeleted),
    FIELD(PhoneChanges),     FIELD(PasswordChanges),   FIELD(SpecialMessages),
    FIELD(SecurityChanges),  FIELD(InactivityLogoffs),
};
#undef FIELD

}  // namespace

void PrintTo(const Tally& tally, std::ostream* out) {
  *out << "{";
  for (const NamedField& field : kFields) {
    if (tally.*field.Field != 0) *out << " " << field.Name << "=" << tally.*field.Field;
  }
  *out << " }";
}
