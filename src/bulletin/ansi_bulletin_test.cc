/*
 * Checks the ANSI bulletin's text, title position, size and visible columns, and the rules for
 * label colours. The tests seed a generator with fixed times or leave it at its default, so their
 * draws repeat from run to run. Rendered text is split at CR LF and compared with hand-written
 * patterns or with the plain bulletin once the colour sequences are taken out. Counts start at 0
 * for each bulletin, because the expected intensities hold only from there.
 */
#include "bulletin/ansi_bulletin.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bulletin/plain_bulletin.h"
#include "support/bulletin_cases.h"
#include "support/bulletin_data.h"

namespace {

// The intensity digit of each label in writing order: "0" for the 3rd, 6th, ... 27th.
constexpr char kIntensities[] = "1101101101101101101101101101";

// Only the hundredths differ between callers, and equal hundredths give equal draws.
RandomGenerator SeededGenerator(int hundredths) {
  RandomGenerator random;
  SeedFromTimeOfDay(random, CalendarTime{1995, 1, 31, 22, 30, 15, hundredths});
  return random;
}

// Checks one set of 28 colours against the pattern of intensities and the range of colours.
void ExpectLabelColours(const std::vector<std::string>& colours) {
  // Stops this helper before the loop can index past kIntensities; the calling test goes on.
  ASSERT_EQ(colours.size(), 28u);
  for (size_t index = 0; index < colours.size(); ++index) {
    // In ESC "[1;35m" character 2 is the intensity and character 5 the last digit of the colour.
    EXPECT_EQ(colours[index][2], kIntensities[index]) << "label " << index + 1;
    EXPECT_GE(colours[index][5], '1') << "label " << index + 1;
    EXPECT_LE(colours[index][5], '7') << "label " << index + 1;
  }
}

TEST(AnsiBulletin, MatchesTheHandWrittenBulletins) {
  for (int index = 0; index < kBulletinCaseCount; ++index) {
    const BulletinCase& c = BulletinCases()[index];
    RandomGenerator random = SeededGenerator(index);
    uint8_t count = 0;
    // The colours are kept so that those MatchesBulletin finds in the text can be compared with
    // the ones passed in.
    const LabelColours drawn = DrawLabelColours(random, count);
    const std::string expected = LoadBulletinPattern(std::string("ansi_") + c.Data, kCaseEndDate);
    std::vector<std::string> colours;
    EXPECT_TRUE(
        MatchesBulletin(expected, RenderAnsiBulletin(c.BbsName, c.Period, c.Counts, drawn), &colours))
        << c.Data;
    ExpectLabelColours(colours);
    // Each label carries its own colour, in writing order.
    EXPECT_EQ(colours, std::vector<std::string>(drawn.begin(), drawn.end())) << c.Data;
  }
}

TEST(AnsiBulletin, TitleIsCentredOnTheSameColumnAsThePlainOne) {
  struct TitleCase {
    std::string Name;
    size_t Spaces;
  };
  // The indent is 36 less half the name's length, rounded up: 7 and 8 letters both take 4 and
  // leave 32, 9 take 5 and leave 31.
  const TitleCase cases[] = {
      {"", 36}, {"Seven77", 32}, {"Eight888", 32}, {"Nine99999", 31}, {std::string(50, 'n'), 11},
  };
  RandomGenerator random;
  uint8_t count = 0;
  const LabelColours colours = DrawLabelColours(random, count);
  for (const TitleCase& c : cases) {
    const std::vector<std::string> lines =
        SplitCrLf(RenderAnsiBulletin(c.Name, {}, {}, colours));
    EXPECT_EQ(lines[1], std::string(c.Spaces, ' ') + "\x1B[1;37;46m -= " + c.Name + " =- \x1B[0m")
        << "name of " << c.Name.size();
  }
}

TEST(AnsiBulletin, SizeGrowsWithHalfTheNameLengthWhateverTheColours) {
  RandomGenerator random = SeededGenerator(7);
  for (size_t length = 0; length <= 50; ++length) {
    uint8_t count = 0;
    const std::string bulletin = RenderAnsiBulletin(
        std::string(length, 'x'), {"01-31-95", "02-28-95"}, Tally{}, DrawLabelColours(random, count));
    // A name adds its length and takes away half of it, rounded up, in indent, so the net growth
    // is length / 2: 7 letters add 7 - 4 = 3 bytes. The colours cannot change the size, since each
    // sequence is 7 bytes.
    EXPECT_EQ(bulletin.size(), 2119 + length / 2) << "name of " << length;
    const std::vector<std::string> lines = SplitCrLf(bulletin);
    // 21 lines and no empty line after the footer.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[20], "\x1B[36m            CALLSUMS v2.6 \x1B[0m");
    EXPECT_EQ(lines[21], "");
  }
}

TEST(AnsiBulletin, VisibleColumnsMatchThePlainBulletin) {
  for (int index = 0; index < kBulletinCaseCount; ++index) {
    const BulletinCase& c = BulletinCases()[index];
    RandomGenerator random = SeededGenerator(index);
    uint8_t count = 0;
    const std::vector<std::string> ansi = SplitCrLf(WithoutColourSequences(
        RenderAnsiBulletin(c.BbsName, c.Period, c.Counts, DrawLabelColours(random, count))));
    const std::vector<std::string> plain =
        SplitCrLf(RenderPlainBulletin(c.BbsName, c.Period, c.Counts));
    ASSERT_EQ(ansi.size(), 22u);
    // One piece more than the ANSI text; the comparisons below stop at index 20, the footer.
    ASSERT_EQ(plain.size(), 23u);
    EXPECT_EQ(ansi[0], plain[0]);
    // One space more on each side of the title, one fewer before it.
    EXPECT_EQ(ansi[1], plain[1] + " ") << c.Data;
    EXPECT_EQ(ansi[2], plain[2]) << c.Data;
    // The words move one column right; the corner pair comes back to 73 and 74.
    std::string period = plain[3];
    // The insertion must come first: the erase counts back from the longer string and takes the
    // character just before the last two, so the length and the corner pair end up where they
    // were.
    period.insert(7, " ");
    period.erase(period.size() - 3, 1);
    EXPECT_EQ(ansi[3], period) << c.Data;
    EXPECT_EQ(ansi[4], plain[4] + " ") << c.Data;
    // Indexes 5 to 18 are the 14 table rows and 19 is the bottom of the box.
    for (size_t line = 5; line <= 19; ++line) {
      std::string expected = plain[line];
      // Index 12 is the eighth table row, whose label differs only in a capital. If the plain text
      // lacked it, find would give npos and replace would throw, failing the test.
      if (line == 12) expected.replace(expected.find("Logged on"), 9, "Logged On");
      EXPECT_EQ(ansi[line], expected) << c.Data << " line " << line + 1;
    }
    EXPECT_EQ(ansi[20], plain[20]) << c.Data;
  }
}

TEST(LabelColour, IntensityFollowsTheCountAndEachCallDrawsOnce) {
  RandomGenerator random = SeededGenerator(42);
  uint8_t count = 0;
  for (int label = 1; label <= 28; ++label) {
    // A copy taken before the call. One draw from it must give the same digit and leave the same
    // state, which shows that LabelColour drew exactly once.
    RandomGenerator twin = random;
    const std::string colour = LabelColour(random, count);
    EXPECT_EQ(count, label);
    ASSERT_EQ(colour.size(), 7u);
    EXPECT_EQ(colour.substr(0, 2), "\x1B[");
    EXPECT_EQ(colour[2], label % 3 == 0 ? '0' : '1') << "label " << label;
    EXPECT_EQ(colour.substr(3, 2), ";3");
    EXPECT_EQ(colour[5], static_cast<char>('1' + RandomBelow(twin, 7))) << "one draw per label";
    EXPECT_EQ(twin.State, random.State) << "one draw per label";
    EXPECT_EQ(colour[6], 'm');
  }
}

TEST(LabelColour, DrawsEveryColourFrom31To37AboutEquallyOften) {
  RandomGenerator random = SeededGenerator(3);
  std::map<char, int> seen;
  constexpr int kDraws = 7000;
  for (int draw = 0; draw < kDraws; ++draw) {
    // A fresh count each time keeps the intensity fixed; only the colour digit is looked at here.
    uint8_t count = 0;
    ++seen[LabelColour(random, count)[5]];
  }
  // A digit gets into the map only by being drawn, so seven keys within '1' to '7' mean that each
  // colour came up.
  ASSERT_EQ(seen.size(), 7u) << "never 30 (black), never past 37";
  for (const auto& [digit, times] : seen) {
    EXPECT_GE(digit, '1');
    EXPECT_LE(digit, '7');
    // With 7000 draws the standard deviation is about 29, so the margin of 150 is some five of
    // them.
    EXPECT_GT(times, 850) << "colour 3" << digit;  // 1000 expected each
    EXPECT_LT(times, 1150) << "colour 3" << digit;
  }
}

TEST(LabelColour, DifferentSeedsKeepTheIntensityPattern) {
  for (int seed = 0; seed < 20; ++seed) {
    RandomGenerator random = SeededGenerator(seed);
    uint8_t count = 0;
    const LabelColours colours = DrawLabelColours(random, count);
    // One step of the count for each label, whatever the seed.
    EXPECT_EQ(count, 28);
    ExpectLabelColours(std::vector<std::string>(colours.begin(), colours.end()));
  }
}

}  // namespace
