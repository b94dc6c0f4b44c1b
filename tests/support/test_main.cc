// The test binary's main: GoogleTest's, plus a listener that puts the
// process-wide state back after each test, so that the binary passes whole
// in one process and in any order (--gtest_shuffle), as well as one test a
// process under ctest.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/signals.h"

extern char** environ;

namespace {

constexpr char kOurPrefix[] = "CALLSUMS_";

std::map<std::string, std::string> OurVariables() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (text.starts_with(kOurPrefix) && equals != std::string::npos) {
      variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  return variables;
}

// The break state, the working folder and the program's own variables
// (CALLSUMS_THREADS, CALLSUMS_DRIVE_C, ...) as they were before the first
// test: a test that sets one and fails before it puts it back leaves the
// next test its usual world.
class SharedStateReset : public testing::EmptyTestEventListener {
 public:
  SharedStateReset() : Folder(256, '\0'), Variables(OurVariables()) {
    while (getcwd(Folder.data(), Folder.size()) == nullptr && errno == ERANGE) {
      Folder.resize(Folder.size() * 2);
    }
  }

 private:
  void OnTestEnd(const testing::TestInfo&) override {
    ResetBreakState();
    if (chdir(Folder.data()) != 0) ADD_FAILURE() << "cannot go back to " << Folder.data();
    for (const auto& [name, value] : OurVariables()) {
      if (!Variables.contains(name)) unsetenv(name.c_str());
    }
    for (const auto& [name, value] : Variables) setenv(name.c_str(), value.c_str(), 1);
  }

  std::vector<char> Folder;
  std::map<std::string, std::string> Variables;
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
