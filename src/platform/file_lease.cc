#include "platform/file_lease.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {

std::atomic<unsigned> g_breaks{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void OnLeaseBreak(int) { g_breaks.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

int SetFileLease(int fd, int type) {
  int result;
  do result = fcntl(fd, F_SETLEASE, type);
  while (result < 0 && errno == EINTR);
  return result < 0 ? -errno : 0;
}

int FileLeaseState(int fd) {
  const int result = fcntl(fd, F_GETLEASE);
  return result < 0 ? -errno : result;
}

void CatchLeaseBreaks() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    // SIGIO ends the program by default. SA_RESTART: a read or a write of the
    // main thread goes on as if nothing had come; the stop signals keep their
    // own handler, which does not restart.
    struct sigaction action {};
    action.sa_handler = OnLeaseBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGIO, &action, nullptr);
  });
}

int LeaseBreakSeconds() {
  constexpr int kKernelDefault = 45;
  const int fd = open("/proc/sys/fs/lease-break-time", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kKernelDefault;
  char text[16] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return kKernelDefault;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  return end == text || seconds < 0 ? kKernelDefault : static_cast<int>(seconds);
}

unsigned LeaseBreaksSeen() { return g_breaks.load(std::memory_order_relaxed); }
