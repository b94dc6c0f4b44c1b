#include "support/bulletin_cases.h"

namespace {

// Every field its own figure: row r shows 100 r + 11 on the left and
// 100 r + 22 on the right, so a field in the wrong row shows.
Tally DistinctCounts() {
  Tally t;
  t.TotalCalls = 111;       t.SysopComments = 122;
  t.Connects1200 = 211;     t.ChatRequests = 222;
  t.Connects4800 = 311;     t.BulletinsRead = 322;
  t.Connects14400 = 411;    t.BadPasswords = 422;
  t.Connects19200 = 511;    t.ArqConnections = 522;
  t.Connects24000 = 611;    t.FilesDownloaded = 622;
  t.Connects28800 = 711;    t.FilesUploaded = 722;
  t.NewMembers = 811;       t.BatchTransfers = 822;
  t.PublicMessages = 911;   t.PrivateMessages = 922;
  t.RipGraphics = 1011;     t.AnsiGraphics = 1022;
  t.DoorsRun = 1111;        t.SysopOnlyUploads = 1122;
  t.MessagesDeleted = 1211; t.SpecialMessages = 1222;
  t.PhoneChanges = 1311;    t.PasswordChanges = 1322;
  t.SecurityChanges = 1411; t.InactivityLogoffs = 1422;
  t.LinesRead = 4242;  // shown nowhere
  return t;
}

Tally WideCounts() {
  Tally t;
  t.TotalCalls = 70000;  // past what a 16-bit counter holds
  t.SysopComments = 5;
  t.Connects1200 = 9999;
  t.ChatRequests = 10000;
  t.BulletinsRead = 7;
  t.Connects28800 = 1234567;
  t.FilesUploaded = 123456;
  t.SecurityChanges = 99999;
  t.InactivityLogoffs = 100000;
  t.LinesRead = 2000000;
  return t;
}

// Every figure the bulletins show at 1; LinesRead, which they do not, at 0.
Tally AllOnes() {
  Tally t;
  for (int figure = 0; figure < kBulletinFigureCount; ++figure) t.*kTallyFigures[figure].Field = 1;
  return t;
}

}  // namespace

const BulletinCase* BulletinCases() {
  static const BulletinCase cases[kBulletinCaseCount] = {
      {"zeros.txt", "The Dusty Modem", {"01-31-95", kCaseEndDate}, Tally{}},
      {"distinct_empty_name.txt", "", {"12-31-99", "01-01-00"}, DistinctCounts()},
      {"wide_figures.txt", "Midnight", {"03-07-05", "10-15-24"}, WideCounts()},
      {"long_name_short_dates.txt", "The Endless Midnight Bulletin Board of Lake County",
       {"01-3", ""}, AllOnes()},
  };
  return cases;
}
