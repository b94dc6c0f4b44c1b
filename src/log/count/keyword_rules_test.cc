#include "log/count/keyword_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "log/count/classifier.h"
#include "log/count/keyword_matcher.h"
#include "support/reference_count.h"

namespace {

// The non-zero fields as "Name=value" words, so a wrong count names its field.
std::string NonZeroFields(const Tally& tally) {
  std::string words;
  for (const TallyFigure& figure : kTallyFigures) {
    if (tally.*figure.Field != 0) {
      words += std::string(figure.Name) + "=" + std::to_string(tally.*figure.Field) + " ";
    }
  }
  return words;
}

std::string Printable(std::string_view text) {
  std::string shown;
  for (char byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 32 && code < 127) {
      shown += byte;
    } else {
      shown += "\\x" + std::string(1, "0123456789ABCDEF"[code >> 4]) + "0123456789ABCDEF"[code & 15];
    }
  }
  return shown;
}

struct LineCase {
  const char* Name;
  std::string Text;
  const char* Counted;  // the one field expected to go up, as NonZeroFields shows it; "" for none
};

TEST(KeywordRules, FirstKeywordInTableOrderDecidesTheField) {
  const LineCase cases[] = {
      {"no keyword", "     JOHN SMITH logged off at 17:01:34", ""},
      {"empty line", "", ""},
      {"speed before error correction", "Connected at 2400 bps, Error Correction V.42bis",
       "Connects1200=1 "},
      {"error correction alone", "Connected at 57600 bps, Error Correction", "ArqConnections=1 "},
      {"upload before sysop-only", " Uploaded FILE.ZIP FOR SYSOP ONLY", "FilesUploaded=1 "},
      {"sysop-only alone", "FILE.ZIP is FOR SYSOP ONLY", "SysopOnlyUploads=1 "},
      {"Non-Public Message is a public message", "Left a Non-Public Message to SYSOP",
       "PublicMessages=1 "},
      {"Non-Public without Message", "Left a Non-Public note", "PrivateMessages=1 "},
      {"Private Message", "Left a Private Message to SYSOP", "PrivateMessages=1 "},
      {"chat in lower case", "Wanted a chat with the sysop", ""},
      {"CHAT in upper case", "Paged sysop for CHAT at 14:35:00", "ChatRequests=1 "},
      {"28800 at the end of the text", "Connected at 28800", ""},
      {"28800 with a blank after", "Connected at 28800 bps", "Connects28800=1 "},
      {"33600 at the end of the text", "Connected at 33600", "Connects28800=1 "},
      {"31200 followed by a comma", "Connected at 31200,ARQ", "Connects28800=1 "},
      {"12000 is no 1200", "Connected at 12000 bps", "Connects14400=1 "},
      {"300 bps is no band", "Connected at 300 bps", ""},
      {"57600 bps is no band", "Connected at 57600 bps", ""},
      {"time after at is no speed", "JOHN SMITH called at 14:32:10 on 03-07-95", ""},
      {"Incorrect followed by anything", "Password Incorrect!", "BadPasswords=1 "},
      {"Incorrect without a blank before", "Incorrect password", ""},
      {"ANSI Color needs its blank", "chose ANSI Color", ""},
      {"ANSI Color with its blank", "chose ANSI Color graphics", "AnsiGraphics=1 "},
      {"RIP Color at the end", "chose RIP Color", "RipGraphics=1 "},
      {"Opened DOOR", "Opened DOOR LORD", "DoorsRun=1 "},
      {"Opened Door holds Door", "Opened Door LORD", "DoorsRun=1 "},
      {"door in lower case", "opened door lord", ""},
      {"Batch transfer case counts", "Batch Transfer of 3 files", ""},
      {"Batch transfer", "Batch transfer of 3 files", "BatchTransfers=1 "},
      {"deleted before special", "Special message sent, Message deleted", "MessagesDeleted=1 "},
      {"NEW USER", "JOHN is a NEW USER from SPRINGFIELD", "NewMembers=1 "},
      {"new user in mixed case", "JOHN is a New User from SPRINGFIELD", ""},
      {"the stamp line",
       ">>> This callers log was started at 06:30:21 on 01-01-95. <<< *CALLSUMS* v2.6 ", ""},
  };
  for (const LineCase& c : cases) {
    Tally tally;
    CountFirstKeyword(c.Text, tally);
    EXPECT_EQ(NonZeroFields(tally), c.Counted) << c.Name;
    EXPECT_EQ(FirstMatchingRule(c.Text), FirstMatchingRuleByTableWalk(c.Text)) << c.Name;
  }
}

// A text to search: the Size bytes of Bytes from Start on. The bytes around
// the text stay in memory, so that a search that reads before or past its
// text finds what lies there and gives itself away.
struct SearchedText {
  std::string Bytes;
  size_t Size = 0;
  size_t Start = 0;
  std::string_view Text() const { return std::string_view(Bytes).substr(Start, Size); }
};

// Lines that make the fast search and the table walk disagree if either one
// slips: keywords at every position, cut by the start or the end of the
// text, with one byte changed, overlapping each other, and random bytes drawn
// mostly from the keywords' own letters.
std::vector<SearchedText> DifferentialLines() {
  std::vector<SearchedText> lines;
  const auto add = [&lines](std::string bytes) {
    const size_t size = bytes.size();
    lines.push_back({std::move(bytes), size});
  };
  std::mt19937 random(20260101);
  const auto below = [&random](size_t bound) { return static_cast<size_t>(random() % bound); };
  std::string letters;
  for (const KeywordRule& rule : KeywordRules) letters += rule.Keyword;

  const std::string fillers[] = {std::string(100, ' '), std::string(100, 'x'),
                                 std::string(100, 'a')};
  for (const KeywordRule& rule : KeywordRules) {
    const std::string keyword(rule.Keyword);
    for (const std::string& filler : fillers) {
      // Every start from 0 to past 80, in texts cut at 80 characters: near
      // the end the keyword is cut and must not be found.
      for (size_t start = 0; start <= 84; ++start) {
        const std::string text = filler.substr(0, start) + keyword + filler;
        lines.push_back({text, 80});
        lines.push_back({text, start + keyword.size()});      // ends the text
        lines.push_back({text, start + keyword.size() - 1});  // one byte short
      }
    }
  }
  // Texts that start one to three bytes into a keyword, where a probe of
  // the text's first bytes finds one of the keyword's windows.
  for (const KeywordRule& rule : KeywordRules) {
    for (size_t cut = 1; cut < 4; ++cut) {
      const std::string bytes = std::string(rule.Keyword) + " x";
      lines.push_back({bytes, bytes.size() - cut, cut});
    }
  }
  // Near misses: every keyword with one byte changed, at a few places.
  for (const KeywordRule& rule : KeywordRules) {
    for (size_t changed = 0; changed < rule.Keyword.size(); ++changed) {
      for (char replacement : {'#', ' ', '\0'}) {
        std::string keyword(rule.Keyword);
        if (keyword[changed] == replacement) continue;
        keyword[changed] = replacement;
        for (size_t start : {size_t{0}, size_t{4}, size_t{35}}) add(std::string(start, '.') + keyword);
      }
    }
  }
  // Every ordered pair, overlapping wherever one's end is the other's start,
  // and side by side at a few places.
  for (const KeywordRule& first : KeywordRules) {
    for (const KeywordRule& second : KeywordRules) {
      const std::string a(first.Keyword);
      const std::string b(second.Keyword);
      for (size_t overlap = 1; overlap < std::min(a.size(), b.size()); ++overlap) {
        if (a.compare(a.size() - overlap, overlap, b, 0, overlap) == 0) {
          add(a + b.substr(overlap));
        }
      }
      for (size_t start : {size_t{0}, size_t{1}, size_t{2}, size_t{37}}) {
        add((std::string(start, '-') + b + " " + a).substr(0, 80));
      }
    }
  }
  // Random texts: keyword pieces glued together, and bytes from the
  // keywords' letters with now and then any byte at all.
  for (int count = 0; count < 40000; ++count) {
    std::string text;
    const size_t size = below(81);
    while (text.size() < size) {
      if (below(2) == 0) {
        const std::string_view keyword = KeywordRules[below(kKeywordRuleCount)].Keyword;
        const size_t from = below(3) == 0 ? below(keyword.size()) : 0;
        text += keyword.substr(from, below(keyword.size() - from) + 1);
      } else {
        text += below(8) == 0 ? static_cast<char>(below(256)) : letters[below(letters.size())];
      }
    }
    lines.push_back({text, size});
  }
  return lines;
}

TEST(KeywordRules, EveryMatcherAgreesWithTableWalk) {
  const std::vector<SearchedText> lines = DifferentialLines();
  for (MatcherKind kind : {MatcherKind::Portable, MatcherKind::Ssse3, MatcherKind::Avx2}) {
    if (!MatcherAvailable(kind)) continue;
    SCOPED_TRACE("matcher " + std::to_string(static_cast<int>(kind)));
    std::vector<int> answers(kKeywordRuleCount + 1);
    int disagreements = 0;
    for (const SearchedText& line : lines) {
      const std::string_view text = line.Text();
      const int expected = FirstMatchingRuleByTableWalk(text);
      const int found = FirstMatchingRuleBy(kind, text);
      ++answers[static_cast<size_t>(expected + 1)];
      if (found != expected && ++disagreements <= 10) {
        ADD_FAILURE() << "\"" << Printable(text) << "\": table walk " << expected << ", matcher "
                      << found;
      }
    }
    EXPECT_EQ(disagreements, 0);
    // The lines reach every rule and also lines that match none, so the
    // comparison above covers the whole table.
    for (size_t answer = 0; answer < answers.size(); ++answer) {
      EXPECT_GT(answers[answer], 0) << "no line whose answer is " << static_cast<int>(answer) - 1;
    }
  }
}

TEST(KeywordRules, PaddedAndMarkedTextsAreSearchedOnlyWithinThemselves) {
  // The bytes after the text, which the matcher loads, hold keywords that
  // start inside the text and end past it, and whole ones.
  const std::string after = "00 bps  CHAT  Door FOR SYSOP ONLY" + std::string(64, ' ');
  for (const SearchedText& line : DifferentialLines()) {
    const std::string bytes = std::string(line.Text()) + after;
    const std::string_view text = std::string_view(bytes).substr(0, line.Size);
    const int expected = FirstMatchingRuleByTableWalk(text);
    ASSERT_EQ(FirstMatchingRuleInPaddedText(text), expected) << "\"" << Printable(text) << "\"";
    // Marked from a few bytes before the text on, as a read buffer is.
    const std::string buffer = "at 2" + bytes;
    std::vector<uint64_t> marks(buffer.size() / 64 + 1);
    MarkCandidates(buffer.data(), 4 + line.Size, marks.data());
    const std::string_view marked = std::string_view(buffer).substr(4, line.Size);
    ASSERT_EQ(FirstMatchingRuleOfMarked(marked, marks.data(), 4), expected)
        << "\"" << Printable(text) << "\" marked";
  }
}

}  // namespace
