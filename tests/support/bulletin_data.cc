/*
 * Turns UTF-8 data files into the exact bytes a bulletin should hold and checks written bulletins
 * against them. LoadBulletinPattern passes each line of a file to PatternLine, which swaps tokens
 * and glyphs for bytes; MatchesBulletin walks the result and the actual bytes side by side. Both
 * rely on one convention: a NUL in the pattern marks a colour whose digits are not fixed. Faults
 * in a data file are added as test failures, and loading goes on.
 */
#include "support/bulletin_data.h"

#include <algorithm>
#include <cstdio>

#include "support/board_dir.h"

namespace {

struct Glyph {
  std::string_view Utf8;
  char Byte;
};

// The glyphs the bulletins use and their code page 437 bytes.
constexpr Glyph kGlyphs[] = {
    {"─", '\xC4'}, {"│", '\xB3'}, {"╡", '\xB5'}, {"╕", '\xB8'}, {"╛", '\xBE'},
    {"╞", '\xC6'}, {"═", '\xCD'}, {"╘", '\xD4'}, {"╒", '\xD5'},
};

constexpr std::string_view kLineEnd = "¶";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Converts one data line (without its "¶").
std::string PatternLine(std::string_view line, std::string_view end_date) {
  std::string out;
  size_t at = 0;
  while (at < line.size()) {
    const std::string_view rest = line.substr(at);
    bool matched = false;
    // The NUL needs its explicit length: a view made from the bare literal would stop at the NUL
    // and be empty. An empty end date makes <END> vanish from the line.
    for (const auto& [token, bytes] :
         {std::pair<std::string_view, std::string_view>{"<FF>", "\f"},
          {"<ESC>", "\x1B"}, {"<LC>", std::string_view("\0", 1)}, {"<END>", end_date}}) {
      if (rest.substr(0, token.size()) == token) {
        out += bytes;
        at += token.size();
        matched = true;
        break;
      }
    }
    for (const Glyph& glyph : kGlyphs) {
      if (matched) break;
      if (rest.substr(0, glyph.Utf8.size()) == glyph.Utf8) {
        out += glyph.Byte;
        at += glyph.Utf8.size();
        matched = true;
      }
    }
    if (matched) continue;
    // A byte of 0x80 or more that gets here belongs to a character missing from the table. It is
    // reported and then copied, so a three-byte character is reported three times.
    if (static_cast<unsigned char>(rest[0]) >= 0x80) {
      ADD_FAILURE() << "data line holds a character with no byte: " << line;
    }
    out += rest[0];
    ++at;
  }
  return out;
}

}  // namespace

std::string LoadBulletinPattern(std::string_view file_name, std::string_view end_date) {
  const std::string path =
      std::string(CALLSUMS_SOURCE_DIR) + "/tests/data/bulletins/" + std::string(file_name);
  const std::string data = ReadFileBytes(path);
  if (data.empty()) ADD_FAILURE() << "no test data in " << path;
  std::string pattern;
  size_t start = 0;
  while (start < data.size()) {
    size_t stop = data.find('\n', start);
    // A last line without a newline still counts, while a newline at the very end starts no
    // further line.
    if (stop == std::string::npos) stop = data.size();
    std::string_view line(data.data() + start, stop - start);
    // The length is tested first because the subtraction would wrap round on a shorter line and
    // make substr throw.
    if (line.size() < kLineEnd.size() || line.substr(line.size() - kLineEnd.size()) != kLineEnd) {
      ADD_FAILURE() << path << ": a line does not end in the line end mark: " << line;
    } else {
      line.remove_suffix(kLineEnd.size());
    }
    pattern += PatternLine(line, end_date);
    pattern += "\r\n";
    start = stop + 1;
  }
  return pattern;
}

::testing::AssertionResult MatchesBulletin(const std::string& pattern, const std::string& actual,
                                           std::vector<std::string>* colours) {
  if (colours != nullptr) colours->clear();
  size_t p = 0;
  size_t a = 0;
  while (p < pattern.size() && a < actual.size()) {
    // A NUL uses up one pattern byte but seven actual ones: ESC "[1;33m" fits, ESC "[33m" does
    // not.
    if (pattern[p] == '\0') {
      const std::string_view seq = std::string_view(actual).substr(a, 7);
      if (seq.size() == 7 && seq[0] == '\x1B' && seq[1] == '[' && IsDigit(seq[2]) &&
          seq[3] == ';' && seq[4] == '3' && IsDigit(seq[5]) && seq[6] == 'm') {
        if (colours != nullptr) colours->emplace_back(seq);
        ++p;
        a += 7;
        continue;
      }
    } else if (pattern[p] == actual[a]) {
      ++p;
      ++a;
      continue;
    }
    break;
  }
  if (p == pattern.size() && a == actual.size()) return ::testing::AssertionSuccess();
  // Name the line of the first difference and show both versions of it.
  const size_t line_number = 1 + static_cast<size_t>(
                                     std::count(pattern.begin(), pattern.begin() + static_cast<long>(p), '\n'));
  // The search starts one byte before the difference, so a difference in the first byte of a line
  // finds the newline that ends the line before.
  const size_t pattern_start = pattern.rfind('\n', p == 0 ? 0 : p - 1);
  const size_t actual_start = actual.rfind('\n', a == 0 ? 0 : a - 1);
  const auto line_at = [](const std::string& text, size_t start) {
    const size_t from = start == std::string::npos ? 0 : start + 1;
    const size_t to = text.find('\n', from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from + 1);
  };
  std::string expected_line = line_at(pattern, pattern_start);
  for (char& c : expected_line) {
    if (c == '\0') c = '*';
  }
  return ::testing::AssertionFailure()
         << "first difference on line " << line_number << " (expected " << pattern.size()
         << " bytes with colours as *, got " << actual.size() << ")\n  expected: "
         << Printable(expected_line) << "\n  actual:   " << Printable(line_at(actual, actual_start));
}

std::string WithoutColourSequences(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\x1B' && at + 1 < text.size() && text[at + 1] == '[') {
      const size_t end = text.find('m', at);
      if (end != std::string_view::npos) {
        at = end;
        continue;
      }
    }
    out += text[at];
  }
  return out;
}

// A lone CR or LF does not split. Text that ends in CR LF gives an empty last item, so "a\r\n"
// becomes "a" and "".
std::vector<std::string> SplitCrLf(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, 0xC4 is negative; without the cast it would print as FFFFFFC4.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\x1B') {
      out += "\\e";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}
