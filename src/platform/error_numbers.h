#pragma once

#include <string_view>

#include "platform/status.h"

// Error numbers of the failure report, as the board's DOS programs knew them.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorTooManyOpenFiles = 4;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorDiskWrite = 101;
constexpr int kErrorFileNotOpen = 103;
constexpr int kErrorNotOpenForInput = 104;
constexpr int kErrorNotOpenForOutput = 105;
constexpr int kErrorWriteProtected = 150;
constexpr int kErrorDriveNotReady = 152;
constexpr int kErrorDeviceWriteFault = 160;
constexpr int kErrorDeviceFault = 162;

/// Maps an errno value to the report's error number. Unknown values map to
/// the device fault number so that no failure is ever reported as success.
int ErrorNumberFromOs(int os_error);

/// Like ErrorNumberFromOs, for a failed open or create of `path`: a missing
/// file is 2, but 3 when a folder on the way to it is missing.
int ErrorNumberForPath(int os_error, std::string_view path);

/// A failure of the system call at `site` that gave `os_error`, its errno kept.
inline Status FailureFromOs(int os_error, uint32_t site) {
  return {ErrorNumberFromOs(os_error), site, os_error};
}

/// The same for a failed open or create of `path` (see ErrorNumberForPath).
inline Status FailureForPath(int os_error, std::string_view path, uint32_t site) {
  return {ErrorNumberForPath(os_error, path), site, os_error};
}
