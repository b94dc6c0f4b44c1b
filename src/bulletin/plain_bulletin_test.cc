/*
 * Checks the rendered text of the plain bulletin without writing a file. Whole bulletins are
 * compared with stored patterns, and the other tests split the text at CR LF and look at single
 * lines by 0-based index: 1 is the title, 5 to 18 are the figure rows.
 */
#include "bulletin/plain_bulletin.h"

#include <gtest/gtest.h>

#include <string>

#include "support/bulletin_cases.h"
#include "support/bulletin_data.h"

namespace {

TEST(PlainBulletin, MatchesTheHandWrittenBulletins) {
  for (int index = 0; index < kBulletinCaseCount; ++index) {
    const BulletinCase& c = BulletinCases()[index];
    const std::string expected =
        LoadBulletinPattern(std::string("plain_") + c.Data, kCaseEndDate);
    EXPECT_TRUE(MatchesBulletin(expected, RenderPlainBulletin(c.BbsName, c.Period, c.Counts)))
        << c.Data;
  }
}

TEST(PlainBulletin, TitleIsCentred) {
  struct TitleCase {
    std::string Name;
    size_t Spaces;
  };
  // The indent is 37 less half the name's length, rounded up: 7 and 8 characters both leave 33
  // spaces, 9 leave 32.
  const TitleCase cases[] = {
      {"", 37}, {"Seven77", 33}, {"Eight888", 33}, {"Nine99999", 32},
      {std::string(49, 'n'), 12}, {std::string(50, 'n'), 12},
  };
  for (const TitleCase& c : cases) {
    const std::vector<std::string> lines = SplitCrLf(RenderPlainBulletin(c.Name, {}, {}));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string(c.Spaces, ' ') + "-= " + c.Name + " =-")
        << "name of " << c.Name.size();
  }
}

TEST(PlainBulletin, SizeGrowsWithHalfTheNameLength) {
  for (size_t length = 0; length <= 50; ++length) {
    const std::string bulletin =
        RenderPlainBulletin(std::string(length, 'x'), {"01-31-95", "02-28-95"}, Tally{});
    // Indent and name together take 37 + length / 2 characters: a name of 7 gives 33 + 7 = 40, the
    // same as 37 + 3.
    EXPECT_EQ(bulletin.size(), 1444 + length / 2) << "name of " << length;
    const std::vector<std::string> lines = SplitCrLf(bulletin);
    // 22 lines, the last one empty, and nothing after its CR LF.
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[21], "");
    EXPECT_EQ(lines[22], "");
  }
}

TEST(PlainBulletin, NegativeFiguresKeepTheirSign) {
  Tally tally;
  tally.TotalCalls = -5;
  tally.InactivityLogoffs = -32768;
  const std::vector<std::string> lines =
      SplitCrLf(RenderPlainBulletin("", {"01-31-95", "02-28-95"}, tally));
  // Figures are right-aligned in four characters, and a longer one widens its row instead of being
  // cut.
  EXPECT_EQ(lines[5].substr(31, 4), "  -5");
  EXPECT_EQ(lines[18].size(), 76u) << "six characters widen the row by two";
  EXPECT_NE(lines[18].find("Log-Offs.. -32768 \xD5\xBE"), std::string::npos);
}

}  // namespace
