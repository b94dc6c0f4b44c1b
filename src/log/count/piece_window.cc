// The windows of a mapped log and the catch of SIGBUS (see piece_window.h):
// a thread-local jump back, set only around a mapped count.

#include "log/count/piece_window.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>

namespace {

constexpr size_t kPageBytes = 4096;

// The jump back of the thread running a mapped count, or null.
thread_local sigjmp_buf* t_bus_jump = nullptr;
struct sigaction g_previous_bus_action {};

void OnBusFault(int signal_number) {
  sigjmp_buf* jump = t_bus_jump;
  if (jump != nullptr) siglongjmp(*jump, 1);
  // Not ours: the default action, on the fault's return.
  signal(signal_number, SIG_DFL);
}

}  // namespace

char* ReservePieceWindow() {
  void* window = mmap(nullptr, kPieceWindowBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return window == MAP_FAILED ? nullptr : static_cast<char*>(window);
}

void ReleasePieceWindow(char* window) {
  if (window != nullptr) munmap(window, kPieceWindowBytes);
}

bool MapPieceWindow(char* window, int fd, uint64_t offset, size_t bytes, uint64_t file_size) {
  const uint64_t file_left = file_size > offset ? file_size - offset : 0;
  const size_t file_pages =
      static_cast<size_t>(std::min<uint64_t>(bytes, file_left) + kPageBytes - 1) / kPageBytes;
  const size_t mapped = std::min(file_pages * kPageBytes, kPieceWindowBytes);
  if (mapped > 0) {
    void* at = mmap(window, mapped, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd,
                    static_cast<off_t>(offset));
    if (at == MAP_FAILED) return false;
    madvise(window, mapped, MADV_SEQUENTIAL);
  }
  if (mapped < kPieceWindowBytes) {
    void* at = mmap(window + mapped, kPieceWindowBytes - mapped, PROT_READ,
                    MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return false;
  }
  return true;
}

BusFaultCatcher::BusFaultCatcher() {
  struct sigaction action {};
  action.sa_handler = OnBusFault;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previous_bus_action);
}

BusFaultCatcher::~BusFaultCatcher() { sigaction(SIGBUS, &g_previous_bus_action, nullptr); }

bool RunCatchingBusFaults(void (*run)(void*), void* argument) {
  sigjmp_buf jump;
  // The thread may have every signal blocked; a blocked SIGBUS kills.
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
  // The mask saved, so the jump out of the handler unblocks SIGBUS again.
  if (sigsetjmp(jump, 1) != 0) {
    t_bus_jump = nullptr;
    return false;
  }
  t_bus_jump = &jump;
  run(argument);
  t_bus_jump = nullptr;
  return true;
}
