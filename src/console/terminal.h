#pragma once

#include "console/screen.h"

/// Draws the console screen on the controlling terminal. Opened once at
/// start when the program has a terminal; null otherwise.
struct TerminalDisplay;

/// Opens the controlling terminal, switches its echo off and clears it.
/// Returns null when there is no controlling terminal.
TerminalDisplay* OpenTerminalDisplay();

/// Brings the terminal up to date with `screen`; may wait for a later call
/// unless `now` is set, but never longer than a thirtieth of a second.
void RefreshTerminal(TerminalDisplay& terminal, const Screen& screen, bool now);

void RingTerminalBell(TerminalDisplay& terminal);

/// Draws what is still pending, resets the colours, leaves the terminal
/// cursor at the console's cursor and restores the terminal's settings.
void CloseTerminalDisplay(TerminalDisplay* terminal, const Screen& screen);
