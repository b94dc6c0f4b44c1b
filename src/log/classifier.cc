/*
 * Takes the log one line at a time, shows its number and adds to at most one keyword field of the
 * tally.
 */
#include "log/classifier.h"

#include "log/keyword_rules.h"

Status AtLogEnd(TextReader& caller_log, bool& at_end) { return AtTextEnd(caller_log, at_end); }

void CountLineText(std::string_view line_text, Tally& tally) {
  const int rule = FirstMatchingRule(line_text);
  if (rule >= 0) ++(tally.*KeywordRules[rule].Field);
}

Status ClassifyNextLine(TextReader& caller_log, Tally& tally, Console& console) {
  // Counted before the read, so a line that fails to read is still in LinesRead and on the screen.
  ++tally.LinesRead;
  MoveCursor(console, 18, 1);
  WriteText(console, tally.LinesRead);
  char spare[kLineTextCapacity];
  std::string_view line_text;
  if (Status status = ReadBoundedLineView(caller_log, spare, kLineTextCapacity, line_text);
      !status.Ok()) {
    return status;
  }
  CountLineText(line_text, tally);
  return Success();
}
