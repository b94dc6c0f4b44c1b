// The memory-system limit that bench/run.sh holds the count to: THREADS
// threads each read their own equal range of FILE with pread into a
// buffer of their own, as the count does, and count its CR bytes. Prints
// the count.
//
//   cr_reader FILE THREADS

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t kReadBytes = 128 * 1024;

uint64_t CountCrs(int fd, uint64_t from, uint64_t to) {
  auto* buffer = static_cast<unsigned char*>(aligned_alloc(4096, kReadBytes));
  uint64_t crs = 0;
  for (uint64_t at = from; at < to;) {
    const ssize_t got = pread(fd, buffer, std::min<uint64_t>(kReadBytes, to - at), at);
    if (got <= 0) break;
    for (ssize_t index = 0; index < got; ++index) crs += buffer[index] == '\r';
    at += static_cast<uint64_t>(got);
  }
  free(buffer);
  return crs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: cr_reader FILE THREADS\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  struct stat facts {};
  if (fd < 0 || fstat(fd, &facts) != 0) {
    perror(argv[1]);
    return 1;
  }
  const int threads = std::max(1, atoi(argv[2]));
  const auto size = static_cast<uint64_t>(facts.st_size);
  std::vector<uint64_t> counts(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int index = 0; index < threads; ++index) {
    const uint64_t from = size / threads * index / 4096 * 4096;
    const uint64_t to = index + 1 == threads ? size : size / threads * (index + 1) / 4096 * 4096;
    workers.emplace_back([&counts, fd, from, to, index] { counts[index] = CountCrs(fd, from, to); });
  }
  uint64_t crs = 0;
  for (int index = 0; index < threads; ++index) {
    workers[index].join();
    crs += counts[index];
  }
  printf("%llu\n", static_cast<unsigned long long>(crs));
  return 0;
}
