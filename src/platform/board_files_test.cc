#include "platform/board_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board_dir.h"

namespace {

struct LookupCase {
  const char* Name;
  std::vector<std::string> Files;
  std::string Expected;
};

const LookupCase kLookups[] = {
    {"the exact name", {"callsums.cfg", "CALLSUMS.CFG"}, "callsums.cfg"},
    {"the one other spelling", {"CallSums.Cfg"}, "CallSums.Cfg"},
    {"several other spellings: the name itself", {"CallSums.CFG", "callsums.Cfg"},
     "callsums.cfg"},
    {"none", {"other.cfg"}, "callsums.cfg"},
};

TEST(FindBoardFile, TakesTheExactNameOrTheOneOtherSpelling) {
  for (const LookupCase& lookup : kLookups) {
    BoardDir dir;
    for (const std::string& name : lookup.Files) dir.Write(name, "x");
    InDirectory in_board(dir.Path);
    EXPECT_EQ(FindBoardFile(kConfigFileName), lookup.Expected) << lookup.Name;
  }
}

}  // namespace
