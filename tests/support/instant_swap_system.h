#pragma once

#include <sys/stat.h>

#include <functional>

#include "log/stamp/swap_system.h"

/// The swap's system for tests: a clock that moves only by the swap's own
/// pauses, so that quiet times and time limits pass with no sleep; a look for
/// writers that asks `Writers` instead of /proc (none, unless it is set); and
/// no file leases, as on a file system that keeps none, unless `RealLeases`.
struct InstantSwapSystem : SwapSystem {
  CarryClock::time_point Now() override { return Clock; }
  void Pause(CarryClock::duration length) override {
    Clock += length;
    ++Pauses;
  }
  bool HeldOpenForWriting(const struct stat& file) override {
    return Writers ? Writers(file) : false;
  }
  int CloseInheritedWriters(const struct stat&) override { return 0; }
  int SetLease(int fd, int type) override;
  int LeaseState(int fd) override;
  CarryClock::duration LeaseBreakTime() override { return std::chrono::seconds(45); }

  // Not the clock's epoch, which a watch takes for "not looked yet".
  CarryClock::time_point Clock = CarryClock::time_point{} + std::chrono::hours(1);
  long Pauses = 0;
  std::function<bool(const struct stat&)> Writers;
  bool RealLeases = false;
};
