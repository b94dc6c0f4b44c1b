#pragma once

#include "log/stamp/log_swap.h"
#include "platform/status.h"

/// Before the swap, with the old log in place: a write lease on the new log,
/// taken while only this run has it open, then a read lease on the old one,
/// which can be had only once no other program holds it open for writing
/// (waited for a second at most, what is appended meanwhile copied), and
/// from then on keeps new writers waiting in open(). Then all of the old log
/// is copied, its last line ended, and put on disk. Where a lease cannot be
/// had, lets go of both and says why in log.Said, for the swap to go on
/// without them.
[[nodiscard]] Status TakeLeasesForSwap(PendingLog& log);

/// Lets go of the leases still held.
void LetGoOfLeases(PendingLog& log);

/// Before a swap without leases: copies what the old log gained since the
/// copy, ends its last line once nothing has come for a short while (kQuiet,
/// counted on the log alone), and waits (a few seconds at most) until no
/// other program holds it open for writing, for such a program would go on
/// writing into the file once it is gone. Fails with error 5 when one keeps
/// it open.
[[nodiscard]] Status CatchUpBeforeSwap(PendingLog& log);

/// After the swap: copies onto the end of the new log whatever still reaches
/// the old file, and puts it on disk. The old file keeps an xattr
/// (kCarriedNote, log_lines_out.h) of how much of it the new log holds; on
/// any failure nothing of a line not carried over is in the new log.
///
/// Under both leases, a program waiting to write the old log is let in, one
/// at a time, and its lines carried over once it has closed it, until the
/// old log is let alone; then both leases go. That takes at most
/// kLeaseHold, else the leases go and log.Said says so.
///
/// Without them (or after that), until nothing has come for a short while
/// and no program holds it open for writing: lines go in whole, in one write
/// each time, only while the new log ends at a line end and has stayed so
/// for a short while, and only once room for them is made. Fails with error
/// 5 when that does not happen within some seconds.
[[nodiscard]] Status CarryOverAfterSwap(PendingLog& log);
