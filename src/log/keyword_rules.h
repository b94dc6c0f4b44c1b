#pragma once

#include <cstddef>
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
/// every fourth position of the text once, whatever the number of rules.
int FirstMatchingRule(std::string_view text);

/// What ScanLine finds for the line at the start of a text.
struct LineScan {
  size_t Length = 0;  // bytes before the text's first CR; all of them if it has none
  int Rule = -1;      // FirstMatchingRule of the line's first bytes
};

/// Finds where the line at the start of `text` ends and the first rule whose
/// keyword occurs in the line's first `text_capacity` bytes. Where `text`
/// holds `text_capacity` + 16 bytes or more, one pass over the line's first
/// bytes does both, probing four positions at once with SSE2 where the
/// machine has it; else it finds the CR, then calls FirstMatchingRule.
LineScan ScanLine(std::string_view text, size_t text_capacity);

/// The same answer by walking the table with one substring search per rule;
/// the reference that the fast search is checked against.
int FirstMatchingRuleByTableWalk(std::string_view text);
