#pragma once

#include "console/console.h"

/// Draws the yellow-on-magenta banner box on screen rows 1 to 5, columns 9
/// to 71, and leaves yellow on black in force. Expects the whole screen as
/// the window.
void ShowBanner(Console& console);
