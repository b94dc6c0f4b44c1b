#pragma once

#include <sys/stat.h>

#include <chrono>

using CarryClock = std::chrono::steady_clock;

/// What the swap and the carry-over ask of the system besides the files:
/// the clock, the pause between two looks, the look in /proc for programs
/// that hold a file open for writing, and file leases. Each method does as
/// the system does (platform/open_writers.h, platform/file_lease.h); a test
/// overrides what it fakes, so that it runs with no sleep and no scan.
struct SwapSystem {
  virtual ~SwapSystem() = default;
  virtual CarryClock::time_point Now();
  virtual void Pause(CarryClock::duration length);
  virtual bool HeldOpenForWriting(const struct stat& file);
  /// platform/open_writers.h: the descriptors this run was started with.
  virtual int CloseInheritedWriters(const struct stat& file);
  /// fcntl F_SETLEASE: 0 or a negative errno value.
  virtual int SetLease(int fd, int type);
  /// fcntl F_GETLEASE: the lease type, or a negative errno value.
  virtual int LeaseState(int fd);
  /// The kernel's lease-break-time.
  virtual CarryClock::duration LeaseBreakTime();
};

/// The system itself.
SwapSystem& OsSwapSystem();
