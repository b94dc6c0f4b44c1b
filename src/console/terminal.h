#pragma once

#include "console/screen.h"

/// Shows the console screen on the controlling terminal during the run.
/// Drawing happens on a small helper thread, so a change reaches the
/// terminal within a thirtieth of a second however often the screen
/// changes, and however long the program then goes without output.
struct TerminalDisplay;

/// Opens the controlling terminal to show `screen`: switches its echo off,
/// hides the cursor and clears it. Returns null when the program has no
/// controlling terminal or runs in the background of one.
TerminalDisplay* OpenTerminalDisplay(const Screen& screen);

/// The same on a terminal already open at `fd`, which the display then owns
/// and closes; for tests on a pseudo-terminal.
TerminalDisplay* OpenTerminalDisplayOn(int fd, const Screen& screen);

/// Console operations hold the display while they change the screen's
/// cells, so the drawing never sees half a change.
void HoldTerminal(TerminalDisplay& terminal);
void ReleaseTerminal(TerminalDisplay& terminal);

/// Notes that cells changed; called while held. Costs next to nothing, as
/// the counting loop calls it once per line.
void RefreshTerminal(TerminalDisplay& terminal);

/// Rings the terminal's bell after drawing what came before; called while held.
void RingTerminalBell(TerminalDisplay& terminal);

/// Draws what is still pending, resets the colours, leaves the terminal
/// cursor at the console's cursor, drops keys typed during the run and
/// restores the terminal's settings. Not called while held. Returns false
/// when the terminal stopped taking output during the run, so the final
/// screen is not on it.
bool CloseTerminalDisplay(TerminalDisplay* terminal);
