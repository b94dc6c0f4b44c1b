/*
 * Checks that ShownSafely leaves printable text as it is and spells every other byte as a
 * two-digit hex escape.
 */
#include "run/shown_safely.h"

#include <gtest/gtest.h>

namespace {

TEST(ShownSafely, KeepsPrintableTextAndEscapesEveryOtherByte) {
  // Some literals are split after a hex escape, as in "\x9b" "31m", because the compiler would
  // otherwise take the digits that follow into the escape.
  const struct {
    const char* Text;
    const char* Shown;
  } cases[] = {
      {"C:\\SF\\STATS.BBS", "C:\\SF\\STATS.BBS"},
      {"/srv/caf\xc3\xa9/\xe2\x95\x94\xf0\x9f\x98\x80", "/srv/caf\xc3\xa9/\xe2\x95\x94\xf0\x9f\x98\x80"},
      {"a\x1b[2Jb\a\t\r\n\x7f", "a\\x1B[2Jb\\x07\\x09\\x0D\\x0A\\x7F"},
      {"\xc2\x9b" "31m\xc2\xa0", "\\xC2\\x9B31m\xc2\xa0"},        // C1 CSI; a no-break space stays
      {"Caf\x82 \xc0\xaf \xed\xa0\x80", "Caf\\x82 \\xC0\\xAF \\xED\\xA0\\x80"},  // CP437, overlong, surrogate
      {"\xf4\x90\x80\x80 \xe2\x94", "\\xF4\\x90\\x80\\x80 \\xE2\\x94"},  // beyond U+10FFFF; cut short
  };
  for (const auto& c : cases) EXPECT_EQ(ShownSafely(c.Text), c.Shown) << c.Text;
  // The length is given because a NUL would end a plain C string after the "a".
  EXPECT_EQ(ShownSafely(std::string_view("a\0b", 3)), "a\\x00b");
}

}  // namespace
