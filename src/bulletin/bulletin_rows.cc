#include "bulletin/bulletin_rows.h"

// Byte 196 is the code page 437 line piece of the arrows in rows 6 and 7.
constinit const BulletinRow BulletinRows[kBulletinRowCount] = {
    {"  Total Calls........... ", &Tally::TotalCalls,
     "Comments to Sysop..... ", &Tally::SysopComments},
    {"  1200/2400 Connects.... ", &Tally::Connects1200,
     "Requested Sysop Chat.. ", &Tally::ChatRequests},
    {"  4800/9600 Connects.... ", &Tally::Connects4800,
     "Bulletins Read........ ", &Tally::BulletinsRead},
    {"  14.4/16.8 Connects.... ", &Tally::Connects14400,
     "Incorrect Passwords... ", &Tally::BadPasswords},
    {"  19.2/21.6 Connects.... ", &Tally::Connects19200,
     "ARQ Type Connections.. ", &Tally::ArqConnections},
    {"  24.0/26.4 Connects.... ", &Tally::Connects24000,
     "Files  Downloaded <\xC4\xC4\xC4 ", &Tally::FilesDownloaded},
    {"  28.8 Connects......... ", &Tally::Connects28800,
     "Files  Uploaded \xC4\xC4\xC4\xC4\xC4> ", &Tally::FilesUploaded},
    {"  New Members Logged on. ", &Tally::NewMembers,
     "Batch File Transfers.. ", &Tally::BatchTransfers},
    {"  Public Messages Left.. ", &Tally::PublicMessages,
     "Private Messages Left. ", &Tally::PrivateMessages},
    {"  Chose RIP Graphics.... ", &Tally::RipGraphics,
     "Chose Ansi Graphics... ", &Tally::AnsiGraphics},
    {"  Online Live Doors Ran. ", &Tally::DoorsRun,
     "Sysop-Only Uploads.... ", &Tally::SysopOnlyUploads},
    {"  Messages Deleted...... ", &Tally::MessagesDeleted,
     "Special Message Sends. ", &Tally::SpecialMessages},
    {"  Changed Phone Number.. ", &Tally::PhoneChanges,
     "Changed Old Passwords. ", &Tally::PasswordChanges},
    {" Sec. Levels Changed... ", &Tally::SecurityChanges,
     "No Activity Log-Offs.. ", &Tally::InactivityLogoffs},
};

std::string RightAligned(std::string_view text, size_t width) {
  std::string field;
  if (text.size() < width) field.assign(width - text.size(), ' ');
  field += text;
  return field;
}

void AddLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

std::string FigureText(int64_t figure) { return RightAligned(std::to_string(figure), 4); }

std::string BoxTop() { return "      \xD5" + std::string(65, '\xCD') + "\xB8"; }
std::string BoxDivider() { return "     \xC6" + std::string(67, '\xCD') + "\xB5"; }
std::string BoxBottom() { return "      \xD4" + std::string(65, '\xCD') + "\xBE"; }

size_t TitleIndent(size_t width, std::string_view bbs_name) {
  return bbs_name.size() < width ? (width - bbs_name.size()) / 2 : 0;
}
