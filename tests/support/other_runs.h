#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/board_dir.h"

/// The unprivileged user that root tests act as: nobody.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

/// How a run of the real program differs from RunProgram's.
struct RunSetting {
  bool AsOtherUser = false;  // run as kOtherUser, from a test run as root
  bool StdoutClosed = false;  // standard output a pipe whose reader has gone
};

/// Runs the built callsums in `dir` as RunProgram does, set up as asked;
/// its standard error split as RunProgram splits it.
ProgramRun RunProgramWith(const BoardDir& dir, const RunSetting& setting);

/// Why this test process cannot act as kOtherUser (it is not root, or that
/// user cannot run the built program), or empty when it can.
std::string WhyNotOtherUser();

/// Runs `act` in a child process as kOtherUser; true when it returned true.
bool AsOtherUser(const std::function<bool()>& act);

/// Gives `path` itself (not what a link points to) to kOtherUser.
void GiveToOtherUser(const std::string& path);
