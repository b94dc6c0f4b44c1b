#pragma once

// File leases (fcntl F_SETLEASE): a read lease can be had only while no one
// holds the file open for writing, and a write lease only while no one else
// holds it open at all; while one is held, an open that conflicts with it
// waits in open() until the holder lets go, or until the kernel's
// lease-break-time (/proc/sys/fs/lease-break-time) has passed. The kernel
// tells the holder with a signal (SIGIO), which CatchLeaseBreaks turns into
// nothing more than a count: F_GETLEASE tells that the lease is being broken.
//
// A lease needs the holder to own the file or to have CAP_LEASE, a file
// system that keeps them, and /proc/sys/fs/leases-enable set.

/// Takes (F_RDLCK, F_WRLCK) or lets go of (F_UNLCK) a lease on the open file
/// description of `fd`; taking F_RDLCK again while it is held tells afresh
/// whether a writer has the file open. 0, or a negative errno value (EAGAIN:
/// the file is open in a way that conflicts).
int SetFileLease(int fd, int type);

/// The lease held on `fd` as the holder is to have it: F_RDLCK or F_WRLCK
/// while it stands, F_UNLCK while another's open is breaking it (or none is
/// held); or a negative errno value.
int FileLeaseState(int fd);

/// Handles the lease-break signal (SIGIO), once per process: it restarts
/// the calls it cuts short and leaves the stop and break state alone.
void CatchLeaseBreaks();

/// How long the kernel lets a lease holder take to let go once another's
/// open breaks it: /proc/sys/fs/lease-break-time, in seconds (45 where it
/// cannot be read, the kernel's own default).
int LeaseBreakSeconds();

/// How many lease-break signals have come since the program started.
unsigned LeaseBreaksSeen();
