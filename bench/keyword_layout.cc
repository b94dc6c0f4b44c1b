// Chooses the keyword filter's layout: for each keyword, which three of its
// bytes are its fingerprint and which of the eight buckets it sits in
// (src/log/count/keyword_fingerprints.h). A layout is as good as the few
// candidates it lets through on a real log's text, each costing a
// confirmation. Measures the layout in use on LOG, searches offsets then
// buckets a keyword at a time for fewer candidates (keeping at most two
// keywords to a slot of the confirmation's table), prints the table to
// paste, and checks both layouts on CHECK, a log of another seed, so that a
// layout is not fitted to one log's chance bytes.
//
//   make_bench_log 200000 >a.log; make_bench_log 200000 7 >b.log
//   keyword_layout a.log b.log

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "log/count/keyword_fingerprints.h"
#include "log/count/keyword_rules.h"

namespace {

using namespace keyword_fingerprints;

using Layout = Fingerprint[kKeywordRuleCount];

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Candidates of `text` under `layout`, per 1,000 bytes.
double CandidatesPerKilobyte(const Layout& layout, const std::string& text) {
  const NibbleTables tables = BuildNibbleTables(layout);
  size_t candidates = 0;
  for (size_t at = 0; at + kFingerprintBytes <= text.size(); ++at) {
    candidates += BucketsAt(tables, text.data() + at) != 0 ? 1 : 0;
  }
  return 1000.0 * static_cast<double>(candidates) / static_cast<double>(text.size());
}

bool Fits(const Layout& layout) { return BuildConfirmTables(layout).Fits; }

// Tries every value of one choice of each keyword in turn, keeping the best.
template <typename Choices>
void Improve(Layout& layout, const std::string& sample, Choices choices) {
  double best = CandidatesPerKilobyte(layout, sample);
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const Fingerprint kept = layout[rule];
    Fingerprint chosen = kept;
    choices(rule, kept, [&](Fingerprint tried) {
      layout[rule] = tried;
      if (Fits(layout)) {
        const double rate = CandidatesPerKilobyte(layout, sample);
        if (rate < best) {
          best = rate;
          chosen = tried;
        }
      }
    });
    layout[rule] = chosen;
  }
}

void Print(const Layout& layout) {
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    printf("    {%u, %u},  // \"%.*s\"\n", layout[rule].Offset, layout[rule].Bucket,
           static_cast<int>(KeywordRules[rule].Keyword.size()), KeywordRules[rule].Keyword.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: keyword_layout LOG CHECK\n");
    return 2;
  }
  const std::string log = ReadAll(argv[1]);
  const std::string check = ReadAll(argv[2]);
  if (log.empty() || check.empty()) {
    fprintf(stderr, "keyword_layout: a log is empty or unreadable\n");
    return 1;
  }
  const std::string sample = log.substr(0, 512 * 1024);
  Layout layout;
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) layout[rule] = kFingerprints[rule];
  const double in_use = CandidatesPerKilobyte(layout, log);
  const double in_use_check = CandidatesPerKilobyte(layout, check);
  for (int round = 0; round < 2; ++round) {
    Improve(layout, sample, [](int rule, Fingerprint kept, auto tried) {
      const size_t size = KeywordRules[rule].Keyword.size();
      for (size_t offset = 0; offset + kFingerprintBytes <= size; ++offset) {
        tried(Fingerprint{static_cast<uint8_t>(offset), kept.Bucket});
      }
    });
    Improve(layout, sample, [](int, Fingerprint kept, auto tried) {
      for (int bucket = 0; bucket < kBucketCount; ++bucket) {
        tried(Fingerprint{kept.Offset, static_cast<uint8_t>(bucket)});
      }
    });
  }
  printf("candidates per 1,000 bytes: layout in use %.2f (check log %.2f), found %.2f (check "
         "log %.2f)\n",
         in_use, in_use_check, CandidatesPerKilobyte(layout, log),
         CandidatesPerKilobyte(layout, check));
  Print(layout);
  return 0;
}
