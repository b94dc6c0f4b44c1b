/*
 * Tries the rules in table order, so the lowest matching index wins.
 */
#include "log/keyword_rules.h"

int FirstMatchingRuleByTableWalk(std::string_view text) {
  for (int index = 0; index < kKeywordRuleCount; ++index) {
    if (text.find(KeywordRules[index].Keyword) != std::string_view::npos) return index;
  }
  return -1;
}
