#pragma once

#include <string>

#include "platform/status.h"

/// The report line for a failed run, CR LF included:
/// "Runtime error 003 at 0004:0010.".
std::string FormatFailureReport(const Status& failure);
