#pragma once

#include "console/console.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// Makes sure the first line of the caller log at `log_path` holds the stamp
/// marker, rewriting the log once when it does not. When the log cannot be
/// opened, shows the two halting lines with the bell and sets `missing`; the
/// run then ends with exit code 0.
[[nodiscard]] Status StampLog(FileSystem& files, Console& console, const char* log_path,
                              bool& missing);
