#include "console/terminal.h"

// Placeholder until the terminal drawing lands: no terminal is used.
TerminalDisplay* OpenTerminalDisplay() { return nullptr; }
void RefreshTerminal(TerminalDisplay&, const Screen&, bool) {}
void RingTerminalBell(TerminalDisplay&) {}
void CloseTerminalDisplay(TerminalDisplay*, const Screen&) {}
