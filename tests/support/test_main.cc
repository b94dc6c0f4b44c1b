// The test binary's main: GoogleTest's, plus a listener that puts the
// process-wide state back after each test, so that the binary passes whole
// in one process and in any order (--gtest_shuffle), as well as one test a
// process under ctest.

#include <gtest/gtest.h>

#include <csignal>

#include "platform/signals.h"

namespace {

class SharedStateReset : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { ResetBreakState(); }
};

}  // namespace

int main(int argc, char** argv) {
  // The tests send the stop signals to this process and to the programs it
  // starts, and expect them taken; started in the background by a shell
  // without job control, as by a script's "&", it would begin with SIGINT
  // and SIGQUIT ignored, and so would every program it starts.
  for (int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) signal(signal_number, SIG_DFL);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new SharedStateReset);
  return RUN_ALL_TESTS();
}
