#pragma once

#include "log/stamp/log_swap.h"
#include "platform/status.h"

/// Before the swap: copies what the old log gained since the copy, ends its
/// last line once nothing has come for a short while, and waits (a few seconds at most) until no other program
/// holds it open for writing, for such a program would go on writing into
/// the file once it is gone. Fails with error 5 when one keeps it open.
[[nodiscard]] Status CatchUpBeforeSwap(PendingLog& log);

/// After the swap: copies onto the end of the new log, a whole line at a
/// time, whatever still reaches the old file, until nothing has come for a
/// short while and no program holds it open for writing, and puts it on
/// disk. Fails with error 5 when that does not happen within some seconds.
[[nodiscard]] Status CarryOverAfterSwap(PendingLog& log);
