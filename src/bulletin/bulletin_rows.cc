/*
 * Lays out the text pieces of the bulletins: padded figures, lines, box edges and title indents,
 * counted in bytes, which in code page 437 are columns.
 */
#include "bulletin/bulletin_rows.h"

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
  // Sizes are unsigned, so a longer name would wrap without the test; width 40 and 7 bytes give
  // 16.
  return bbs_name.size() < width ? (width - bbs_name.size()) / 2 : 0;
}
