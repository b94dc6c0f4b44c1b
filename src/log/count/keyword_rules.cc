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
  log = log.substr(0, std::min(log.find('\x1A'), log.size()));
  size_t at = 0;
  while (at < log.size()) {
    const size_t cr = std::min(log.find('\r', at), log.size());
    ++tally.LinesRead;
    const int rule = FirstMatchingRuleByTableWalk(log.substr(at, std::min<size_t>(cr - at, 80)));
    if (rule >= 0) ++(tally.*KeywordRules[rule].Field);
    at = cr + 1;
    if (at < log.size() && log[at] == '\n') ++at;
  }
  return tally;
}
