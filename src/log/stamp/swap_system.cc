/*
 * Hands each request of the swap to the operating system through the platform's functions, from
 * one shared object that is built on first use.
 */
#include "log/stamp/swap_system.h"

#include <time.h>

#include "platform/file_lease.h"
#include "platform/open_writers.h"

CarryClock::time_point SwapSystem::Now() { return CarryClock::now(); }

void SwapSystem::Pause(CarryClock::duration length) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(length).count();
  // nanosleep rejects a nanosecond part above 999999999, hence the split: 1.5 s becomes 1 and
  // 500000000.
  const timespec pause{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  nanosleep(&pause, nullptr);
}

bool SwapSystem::HeldOpenForWriting(const struct stat& file) {
  // Without the leading `::` the method would call itself without end.
  return ::HeldOpenForWriting(file);
}

int SwapSystem::CloseInheritedWriters(const struct stat& file) {
  return ::CloseInheritedWriters(file);
}

int SwapSystem::SetLease(int fd, int type) {
  // Must come before the lease: a break is signalled to its holder, and SIGIO by default ends the
  // process.
  CatchLeaseBreaks();
  return SetFileLease(fd, type);
}

int SwapSystem::LeaseState(int fd) { return FileLeaseState(fd); }

CarryClock::duration SwapSystem::LeaseBreakTime() {
  return std::chrono::seconds(LeaseBreakSeconds());
}

SwapSystem& OsSwapSystem() {
  static SwapSystem system;
  return system;
}
