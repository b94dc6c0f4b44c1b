// The stopgap second pass over the log fills the series as CountCallLine
// counts each line, a bare LF ending a line too.
#include "run/series_reread.h"

#include <gtest/gtest.h>

#include <memory>

#include "log/log_sites.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"

namespace {

// The five lines are joined by different line ends, and the series must equal the one
// CountCallLine makes when given each line by itself.
TEST(FillCallSeriesByRereading, CountsEachLineAsCountCallLineDoes) {
  const std::string lines[] = {
      "Bob called at 10:00:00 on 01-31-95",
      "Ann called at 23:59:59 on 02-29-96 called at 01:00:00 on 01-01-95",
      "Eve called at 24:00:00 on 02-01-95",
      "Joe called at 08:00:00 on 12-31-79",
      "Ray called at 08:00",
  };
  BoardDir dir;
  // CR LF, a bare LF and a lone CR each end a line here. The first line comes again after byte 26,
  // where the text ends: read past it, Bob's call would count twice and the series would differ
  // from the expected one.
  dir.Write("callers.log", lines[0] + "\r\n" + lines[1] + "\n" + lines[2] + "\r" + lines[3] +
                               "\r\n" + lines[4] + "\x1A" + lines[0] + "\r\n");
  auto expected = std::make_unique<CallSeries>();
  for (const std::string& line : lines) CountCallLine(line, *expected);
  auto series = std::make_unique<CallSeries>();
  series->Undated = 99;  // filled anew
  ASSERT_TRUE(FillCallSeriesByRereading(RealFileSystem(), dir.PathOf("callers.log"), *series).Ok());
  EXPECT_TRUE(*series == *expected);
  // Both series rest on CountCallLine, so a change in its rules would pass the comparison; these
  // fixed figures catch it.
  EXPECT_EQ(series->Undated, 2u);
  EXPECT_EQ(series->ByHour[8], 1u);
}

TEST(FillCallSeriesByRereading, AFailedReadIsTheCountingReadsFailure) {
  BoardDir dir;
  dir.Write("callers.log", "Bob called at 10:00:00 on 01-31-95\r\n");
  FaultyFileSystem files;
  files.FailEvery(FileCallKind::Read, "callers.log", EIO);
  auto series = std::make_unique<CallSeries>();
  const Status status = FillCallSeriesByRereading(files, dir.PathOf("callers.log"), *series);
  // The status carries the translated error number, not the raw EIO, and the site's +1 marks a
  // read: closing the reader afterwards must not replace that failure.
  EXPECT_EQ(status.ErrorNumber, 162);
  EXPECT_EQ(status.Site, kSiteCountingReopen + 1);
}

}  // namespace
