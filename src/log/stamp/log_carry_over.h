#pragma once

#include "log/stamp/log_swap.h"
#include "platform/status.h"

/// Before the swap: copies what the old log gained since the copy, ends its
/// last line once nothing has come for a short while (kQuiet, counted on the
/// log alone), and waits (a few seconds at most) until no other program
/// holds it open for writing, for such a program would go on writing into
/// the file once it is gone. Fails with error 5 when one keeps it open.
[[nodiscard]] Status CatchUpBeforeSwap(PendingLog& log);

/// After the swap: copies onto the end of the new log whatever still reaches
/// the old file, until nothing has come for a short while and no program
/// holds it open for writing, and puts it on disk. Lines go in whole, in one
/// write each time, only while the new log ends at a line end and has stayed
/// so for a short while, and only once room for them is made; the old file
/// keeps an xattr (kCarriedNote, log_lines_out.h) of how much of it the new log holds. Fails
/// with error 5 when that does not happen within some seconds; on any
/// failure nothing of a line not carried over is in the new log.
[[nodiscard]] Status CarryOverAfterSwap(PendingLog& log);
