// The line-at-a-time count and its progress on the console (see classifier.h).

#include "log/count/classifier.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "log/count/keyword_matcher.h"
#include "log/count/keyword_rules.h"

namespace {

// The decimal text of the line count last shown. The count goes up by one
// per line, so its text is stepped on instead of being converted anew.
struct ShownCount {
  int64_t Value = -1;
  int Length = 0;
  char Digits[24] = {};
  int SameDigits = 0;  // leading digits the last step left as they were
  ShownText Shown;     // for RewriteText
};

// Inlined: the count is stepped once per line.
[[gnu::always_inline]] inline std::string_view CountText(ShownCount& shown, int64_t value) {
  shown.SameDigits = 0;
  if (value == shown.Value + 1 && value > 1) {
    int index = shown.Length - 1;
    while (index >= 0 && shown.Digits[index] == '9') shown.Digits[index--] = '0';
    if (index >= 0) {
      ++shown.Digits[index];
      shown.SameDigits = index;
    } else {
      shown.Digits[0] = '1';
      shown.Digits[shown.Length++] = '0';
    }
  } else {
    const auto result = std::to_chars(shown.Digits, shown.Digits + sizeof shown.Digits, value);
    shown.Length = static_cast<int>(result.ptr - shown.Digits);
  }
  shown.Value = value;
  return std::string_view(shown.Digits, static_cast<size_t>(shown.Length));
}

}  // namespace

Status AtLogEnd(TextReader& caller_log, bool& at_end) { return AtTextEnd(caller_log, at_end); }

void CountFirstKeyword(std::string_view line_text, Tally& tally) {
  const int rule = FirstMatchingRule(line_text);
  if (rule >= 0) ++(tally.*KeywordRules[rule].Field);
}

namespace {

ShownCount g_shown_count;
size_t g_longest_shown = 0;

// LinesRead up by one and shown at column 18 of the window's first row.
void ShowLineCount(Tally& tally, Console& console) {
  ++tally.LinesRead;
  ShownCount& shown = g_shown_count;
  const std::string_view count_text = CountText(shown, tally.LinesRead);
  RewriteText(console, 18, 1, count_text, static_cast<size_t>(shown.SameDigits),
              shown.Shown);
}

}  // namespace

namespace {

// The field of the first keyword in the next line's first 80 characters up
// by one, the line classified where it lies in the reader's buffer.
Status CountNextLineKeyword(TextReader& caller_log, Tally& tally) {
  std::string_view buffered;
  if (Status status = PeekBufferedText(caller_log, buffered); !status.Ok()) return status;
  const size_t length = buffered.find_first_of("\r\n");
  if (length != std::string_view::npos) {
    if (length + 1 < buffered.size()) {
      CountFirstKeyword(buffered.substr(0, std::min(length, kLineTextCapacity)), tally);
      SkipBufferedLine(caller_log, length);
      return Success();
    }
  }
  // The line end or the byte after it is not yet in the buffer: the reader
  // joins the line across the refill.
  char spare[kLineTextCapacity];
  std::string_view line_text;
  if (Status status = ReadBoundedLineView(caller_log, spare, kLineTextCapacity, line_text);
      !status.Ok()) {
    return status;
  }
  CountFirstKeyword(line_text, tally);
  return Success();
}

}  // namespace

Status ClassifyNextLine(TextReader& caller_log, Tally& tally, Console& console) {
  ShowLineCount(tally, console);
  return CountNextLineKeyword(caller_log, tally);
}

void ShowLinesRead(Console& console, int64_t lines_read) {
  ShownCount& shown = g_shown_count;
  const std::string_view count_text = CountText(shown, lines_read);
  RewriteText(console, 18, 1, count_text, static_cast<size_t>(shown.SameDigits), shown.Shown);
  if (count_text.size() < g_longest_shown) {
    WriteText(console, std::string(g_longest_shown - count_text.size(), ' '));
  }
  g_longest_shown = std::max(g_longest_shown, count_text.size());
}
