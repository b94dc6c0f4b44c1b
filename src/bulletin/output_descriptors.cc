#include "bulletin/output_descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <string>

namespace {

// Only descriptors below this are looked at; a shell hands out few.
constexpr int kDescriptorsNoted = 256;

// Set once at start, before any other thread, and only read after.
std::bitset<kDescriptorsNoted> g_inherited;

// The number that is all of `digits`, plain decimal, or -1.
int DescriptorNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return -1;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

int DescriptorNamedBy(std::string_view path) {
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.starts_with(folder)) return DescriptorNumber(path.substr(folder.size()));
  }
  return -1;
}

void NoteInheritedDescriptors() {
  // One poll for all of them, not a call each: a descriptor not open comes
  // back POLLNVAL. Where the limit on open files is lower, poll refuses so
  // many, and each is looked at.
  struct pollfd fds[kDescriptorsNoted];
  for (int fd = 0; fd < kDescriptorsNoted; ++fd) fds[fd] = pollfd{fd, 0, 0};
  int polled;
  do polled = poll(fds, kDescriptorsNoted, 0);
  while (polled < 0 && errno == EINTR);
  for (int fd = 0; fd < kDescriptorsNoted; ++fd) {
    g_inherited[fd] = polled >= 0 ? (fds[fd].revents & POLLNVAL) == 0 : fcntl(fd, F_GETFD) != -1;
  }
}

int InheritedDescriptor(std::string_view path) {
  const int fd = DescriptorNamedBy(path);
  return fd >= 0 && fd < kDescriptorsNoted && g_inherited[fd] ? fd : -1;
}

std::string_view CheckedStandardOutput() {
  return g_inherited[STDOUT_FILENO] ? std::string_view("/dev/stdout") : std::string_view();
}

bool GoesToStandardOutput(std::string_view path) {
  return path.empty() || path == kStandardOutputName || DescriptorNamedBy(path) == STDOUT_FILENO;
}

bool ReachesStandardOutput(std::string_view path) {
  if (GoesToStandardOutput(path)) return true;
  if (!g_inherited[STDOUT_FILENO]) return false;
  struct stat st {};
  struct stat out {};
  const std::string name(path);
  return stat(name.c_str(), &st) == 0 && !S_ISCHR(st.st_mode) &&
         fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev &&
         out.st_ino == st.st_ino;
}

int InheritedDescriptorOn(const struct stat& st) {
  for (int fd = 0; fd < kDescriptorsNoted; ++fd) {
    if (!g_inherited[fd]) continue;
    struct stat open_facts {};
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY || fstat(fd, &open_facts) != 0) continue;
    if (open_facts.st_dev == st.st_dev && open_facts.st_ino == st.st_ino) return fd;
  }
  return -1;
}
