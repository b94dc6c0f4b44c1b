#pragma once

#include <string>

#include "console/screen.h"

/// The screen as UTF-8 text lines for a run without a terminal: each row's
/// trailing blanks trimmed and the empty rows at the bottom dropped.
std::string RenderTranscript(const Screen& screen);
