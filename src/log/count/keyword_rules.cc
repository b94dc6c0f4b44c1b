/*
 * Searches the keywords one by one in table order, and tallies a whole log line by line with that
 * search.
 */
#include "log/count/keyword_rules.h"

#include <algorithm>

int FirstMatchingRuleByTableWalk(std::string_view text) {
  for (int index = 0; index < kKeywordRuleCount; ++index) {
    if (text.find(KeywordRules[index].Keyword) != std::string_view::npos) return index;
  }
  return -1;
}

Tally CountByTableWalk(std::string_view log) {
  Tally tally;
  // Without a \x1A, find gives npos and min keeps the whole log.
  log = log.substr(0, std::min(log.find('\x1A'), log.size()));
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = std::min(log.find_first_of("\r\n", at), log.size());
    ++tally.LinesRead;
    const int rule = FirstMatchingRuleByTableWalk(log.substr(at, std::min<size_t>(end - at, 80)));
    if (rule >= 0) ++(tally.*KeywordRules[rule].Field);
    at = end + 1;
    // "\r\n" ends one line, but "\n\r" ends two, the second empty and still counted in LinesRead.
    if (end < log.size() && log[end] == '\r' && at < log.size() && log[at] == '\n') ++at;
  }
  return tally;
}
