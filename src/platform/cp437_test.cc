/*
 * Checks the code page 437 tables in both directions, the verdict of the UTF-8 scan and the limits
 * of the conversion to bytes. The scan cases are fed in two pieces, cut at every possible place,
 * because the verdict must not depend on where a read happens to end.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, EveryHighByteComesBackFromItsGlyph) {
  for (int byte = 0; byte < 256; ++byte) {
    // Bytes below 128 must give 0: ASCII is turned away at once, and the other low glyphs are not
    // in the high table.
    const uint8_t expected = byte < 128 ? 0 : static_cast<uint8_t>(byte);
    EXPECT_EQ(HighCp437ByteOf(Cp437ToUnicode(static_cast<uint8_t>(byte))), expected) << byte;
  }
  EXPECT_EQ(HighCp437ByteOf(U'\u20AC'), 0);  // the euro sign came after the PC
}

struct ScanCase {
  const char* Name;
  std::string Bytes;
  bool ReadsAsCp437;
  bool StartsWithMark;
};

TEST(ScanUtf8, TellsUtf8ThatReadsAsCodePage437InEverySplit) {
  const ScanCase cases[] = {
      {"two-byte letter", "Caf\xC3\xA9", true, false},
      {"three-byte box character", "\xE2\x96\x91 x", true, false},
      {"ASCII alone", "plain", false, false},
      {"empty", "", false, false},
      {"a mark before ASCII", "\xEF\xBB\xBFplain", false, true},
      {"a mark before a letter", "\xEF\xBB\xBF\xC3\xA9", true, true},
      {"a mark later is a character without a byte", "a\xEF\xBB\xBF\xC3\xA9", false, false},
      {"a character without a byte", "\xC3\xA9 \xE2\x82\xAC", false, false},
      {"beyond the first plane", "\xF0\x9F\x98\x80", false, false},
      {"the glyph of a control byte", "\xE2\x98\xBA", false, false},
      {"overlong two bytes", "\xC0\xA9", false, false},
      {"overlong three bytes", "\xE0\x80\xA9", false, false},
      {"a surrogate", "\xED\xA0\x80", false, false},
      {"cut at the end", "\xC3\xA9\xC3", false, false},
      {"a lone continuation byte", "\xC3\xA9\xA9", false, false},
      {"code page 437 bytes", "Caf\x82", false, false},
  };
  for (const ScanCase& c : cases) {
    // Splits at 0 and at the full size make one piece empty. "Caf\xC3\xA9" has five bytes and so
    // six splits; the one at 4 parts C3 from A9.
    for (size_t split = 0; split <= c.Bytes.size(); ++split) {
      SCOPED_TRACE(std::string(c.Name) + ", split at " + std::to_string(split));
      Utf8Scan scan;
      ScanUtf8(scan, std::string_view(c.Bytes).substr(0, split));
      ScanUtf8(scan, std::string_view(c.Bytes).substr(split));
      EXPECT_EQ(ReadsAsCp437(scan), c.ReadsAsCp437);
      EXPECT_EQ(scan.StartsWithMark, c.StartsWithMark);
    }
  }
}

TEST(Cp437FromUtf8, GivesAtMostTheCapacityAndDropsACutSequence) {
  EXPECT_EQ(Cp437FromUtf8("Caf\xC3\xA9 \xE2\x96\x91", 50), "Caf\x82 \xB0");
  // Six bytes of input hold three letters; the third is left out because two bytes have been
  // written.
  EXPECT_EQ(Cp437FromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\x82\x82");
  EXPECT_EQ(Cp437FromUtf8("ab\xE2\x96", 50), "ab");
}

}  // namespace
