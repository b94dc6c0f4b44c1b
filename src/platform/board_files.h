#pragma once

#include <string>
#include <string_view>

// The board's fixed file names, in the current directory.
constexpr char kConfigFileName[] = "callsums.cfg";
constexpr char kCallerLogName[] = "callers.log";
constexpr char kCallerBackupName[] = "callers.bak";

/// The name to use for a fixed board file, as on the DOS disk the board was
/// made for: `name` itself when it exists, otherwise the one entry of the
/// current directory whose name differs from it only in letter case. With
/// none or several such entries, `name` itself.
std::string FindBoardFile(std::string_view name);

/// The board folder: the current directory, absolute, or empty where it has
/// none (deleted, say).
std::string CurrentFolder();
