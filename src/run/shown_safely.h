#pragma once

#include <string>
#include <string_view>

/// `text` as it may go to a terminal: printable ASCII and whole UTF-8
/// characters stay, every other byte (a control byte such as ESC or BEL,
/// a C1 control, a byte of no UTF-8 character) becomes "\xNN". A name read
/// from callsums.cfg, the command line or the folder's own name thus cannot
/// move the cursor or change the terminal's settings.
std::string ShownSafely(std::string_view text);
