#pragma once

#include <string_view>

#include "log/tally.h"

struct KeywordRule {
  std::string_view Keyword;  // compared byte for byte, case and spaces count
  TallyField Field;
};

constexpr int kKeywordRuleCount = 40;

/// The keywords in testing order: the first one a line holds decides its field.
extern const KeywordRule KeywordRules[kKeywordRuleCount];

/// Index of the first rule whose keyword occurs in `text`, or -1. Looks at
/// every third position of the text once, whatever the number of rules.
int FirstMatchingRule(std::string_view text);

/// The same answer by walking the table with one substring search per rule;
/// the reference that the fast search is checked against.
int FirstMatchingRuleByTableWalk(std::string_view text);
