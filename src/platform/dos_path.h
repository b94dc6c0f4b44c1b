#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// Where a path from the configuration leads on this host.
enum class PathTarget {
  File,            // the file at Path
  StandardOutput,  // an empty path, or the console device CON
  Discard,         // the null device NUL; Path is the host's null device
};

struct HostPath {
  PathTarget Target = PathTarget::StandardOutput;
  std::string Path;     // empty for standard output
  std::string Problem;  // after a failure: what stops the path, for the screen
};

constexpr char kNullDevice[] = "/dev/null";
constexpr int kDriveCount = 26;
/// CALLSUMS_DRIVE_C names the host folder of drive C:, as an emulator's mount table would.
constexpr std::string_view kDriveVariablePrefix = "CALLSUMS_DRIVE_";

/// What this host knows of the board's DOS drives.
struct DosDrives {
  std::string BoardFolder;                       // the board's folder, absolute
  std::array<std::string, kDriveCount> Folders;  // host folders of A: to Z:, empty where unset
};

/// The current directory as the board folder, and the folders that the
/// variables CALLSUMS_DRIVE_A to CALLSUMS_DRIVE_Z name.
DosDrives DrivesOfThisRun();

/// Turns a path as a DOS program would read it into a host path. `\` and
/// `/` both separate folders, blanks at the end are dropped, and each part
/// that does not exist as spelt is found in any letter case (the one entry
/// of another case; with none or several, the spelling given), and then in
/// its UTF-8 spelling, as a host folder spells letters beyond ASCII. A drive
/// letter maps through `drives.Folders`, else through the board folder when
/// the path passes through a folder of that name; a path from `\` lies on
/// the board's drive. NUL discards, CON is standard output.
///
/// Fails at `site` with error 3 for a drive that maps to no folder and with
/// error 152 for any other device (PRN, AUX, LPT1 to LPT3, COM1 to COM4),
/// `host.Problem` then saying what to set or change. Touches no file.
[[nodiscard]] Status ResolveDosPath(FileSystem& files, const DosDrives& drives,
                                    std::string_view path, uint32_t site, HostPath& host);
