#pragma once

#include "console/screen.h"

/// Shows the console screen during the run on the terminal that standard
/// error is.
/// Drawing happens on a small helper thread, so a change reaches the
/// terminal within a thirtieth of a second however often the screen
/// changes, and however long the program then goes without output.
///
/// The thread reads the screen's cells while the program changes them, so
/// while a display is open every store into a cell is an atomic one (a
/// relaxed std::atomic_ref store, a plain store on common machines), and
/// happens between MarkCellsChanging and MarkCellsChanged. The thread never
/// draws cells from the middle of such a change.
struct TerminalDisplay;

/// Opens the terminal on standard error to show `screen`: switches its echo
/// off, hides the cursor and clears it. Returns null when standard error is
/// not a terminal or the program runs in the background of it.
TerminalDisplay* OpenTerminalDisplay(const Screen& screen);

/// The same on a terminal already open at `fd`, which the display then owns
/// and closes; for tests on a pseudo-terminal.
TerminalDisplay* OpenTerminalDisplayOn(int fd, const Screen& screen);

/// Brackets every change of cells. Both cost a few plain loads and stores,
/// as the counting loop changes a cell once per line; now and then, when
/// the drawing thread asks for the screen, MarkCellsChanged copies it over.
void MarkCellsChanging(TerminalDisplay& terminal);
void MarkCellsChanged(TerminalDisplay& terminal);

/// Rings the terminal's bell after drawing the cells changed before it;
/// called between MarkCellsChanging and MarkCellsChanged.
void RingTerminalBell(TerminalDisplay& terminal);

/// Draws what is still pending, resets the colours, leaves the terminal
/// cursor at the console's cursor, drops keys typed during the run and
/// restores the terminal's settings. Not called within a change. Returns
/// false when the terminal stopped taking output during the run, so the
/// final screen is not on it.
bool CloseTerminalDisplay(TerminalDisplay* terminal);
