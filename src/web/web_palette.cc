#include "web/web_palette.h"

const WebColour kWebPalette[16] = {
    {"#000000", "#767676"},  // black: a grey, as black on black shows nothing
    {"#aa0000", "#ff2222"},
    {"#00aa00", "#00aa00"},
    {"#aa5500", "#cd6700"},
    {"#0000aa", "#6666ff"},
    {"#aa00aa", "#e600e6"},
    {"#00aaaa", "#00aaaa"},
    {"#aaaaaa", "#aaaaaa"},
    {"#555555", "#909090"},  // dark grey, lighter than black's grey
    {"#ff5555", "#ff5555"},
    {"#55ff55", "#55ff55"},
    {"#ffff55", "#ffff55"},
    {"#5555ff", "#8c8cff"},  // lighter than blue's shade, as on the PC
    {"#ff55ff", "#ff55ff"},
    {"#55ffff", "#55ffff"},
    {"#ffffff", "#ffffff"},
};

std::string ShownColourOfSequence(const std::string& sequence) {
  constexpr int kLightGrey = 7;
  if (sequence.size() != 7 || sequence.compare(0, 2, "\x1B[") != 0 ||
      (sequence[2] != '0' && sequence[2] != '1') || sequence.compare(3, 2, ";3") != 0 ||
      sequence[5] < '0' || sequence[5] > '7' || sequence[6] != 'm') {
    return kWebPalette[kLightGrey].Shown;
  }
  const int colour = (sequence[5] - '0') + (sequence[2] == '1' ? 8 : 0);
  return kWebPalette[colour].Shown;
}
