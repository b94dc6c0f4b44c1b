// The page's 16 colours: each reads at 4.5:1 or more on the page's black,
// in the hue of the PC's colour and no darker than it.
#include "web/web_palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

struct Rgb {
  double Red, Green, Blue;  // 0 to 1
};

Rgb RgbOf(const std::string& hex) {
  const auto part = [&](size_t at) { return std::stoi(hex.substr(at, 2), nullptr, 16) / 255.0; };
  return {part(1), part(3), part(5)};
}

// Relative luminance and contrast ratio as WCAG 2 defines them.
double Luminance(const Rgb& colour) {
  const auto linear = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.Red) + 0.7152 * linear(colour.Green) +
         0.0722 * linear(colour.Blue);
}

double Contrast(const std::string& a, const std::string& b) {
  const double la = Luminance(RgbOf(a));
  const double lb = Luminance(RgbOf(b));
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Hue in degrees, or -1 for a grey.
double Hue(const std::string& hex) {
  const Rgb c = RgbOf(hex);
  const double high = std::max({c.Red, c.Green, c.Blue});
  const double low = std::min({c.Red, c.Green, c.Blue});
  if (high - low < 1e-9) return -1;
  const double span = high - low;
  double hue = high == c.Red     ? std::fmod((c.Green - c.Blue) / span, 6.0)
               : high == c.Green ? (c.Blue - c.Red) / span + 2
                                 : (c.Red - c.Green) / span + 4;
  hue *= 60;
  return hue < 0 ? hue + 360 : hue;
}

double Lightness(const std::string& hex) {
  const Rgb c = RgbOf(hex);
  return (std::max({c.Red, c.Green, c.Blue}) + std::min({c.Red, c.Green, c.Blue})) / 2;
}

TEST(WebPalette, EveryColourReadsOnBlackInItsOwnHue) {
  for (int index = 0; index < 16; ++index) {
    const WebColour& colour = kWebPalette[index];
    const std::string at = std::to_string(index) + " " + colour.Ansi + " as " + colour.Shown;
    EXPECT_GE(Contrast(colour.Shown, "#000000"), 4.5) << at;
    EXPECT_GE(Lightness(colour.Shown), Lightness(colour.Ansi)) << at;
    if (Hue(colour.Ansi) < 0) {
      EXPECT_LT(Hue(colour.Shown), 0) << at;
    } else {
      EXPECT_NEAR(Hue(colour.Shown), Hue(colour.Ansi), 1.0) << at;
    }
    // A colour that already reads is shown as the PC has it.
    if (Contrast(colour.Ansi, "#000000") >= 4.5) {
      EXPECT_STREQ(colour.Shown, colour.Ansi) << at;
    }
    // Each bright colour stays lighter than its dark one.
    if (index >= 8) {
      EXPECT_GT(Lightness(colour.Shown), Lightness(kWebPalette[index - 8].Shown)) << at;
    }
  }
  EXPECT_GE(Contrast("#ffffff", kTitleBackground), 4.5);
  EXPECT_NEAR(Hue(kTitleBackground), Hue(kWebPalette[6].Ansi), 1.0);
}

TEST(WebPalette, ALabelSequenceNamesItsColour) {
  const struct {
    std::string Sequence;
    const char* Shown;
  } cases[] = {
      {"\x1B[0;31m", "#ff2222"}, {"\x1B[1;31m", "#ff5555"}, {"\x1B[0;34m", "#6666ff"},
      {"\x1B[1;34m", "#8c8cff"}, {"\x1B[0;30m", "#767676"}, {"\x1B[1;37m", "#ffffff"},
      {"\x1B[0;38m", "#aaaaaa"}, {"\x1B[2;31m", "#aaaaaa"}, {"\x1B[0;31", "#aaaaaa"},
      {"", "#aaaaaa"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownColourOfSequence(c.Sequence), c.Shown);
}

}  // namespace
