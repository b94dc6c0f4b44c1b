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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kReadBytes = 128 * 1024;

// The CR bytes of `size` bytes, 16 at a time: as fast as the memory brings them.
uint64_t CrsIn(const unsigned char* bytes, size_t size) {
  uint64_t crs = 0;
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  while (at + 16 <= size) {
    __m128i sums = _mm_setzero_si128();
    // At most 255 rounds before the byte counters are added up.
    for (int round = 0; round < 255 && at + 16 <= size; ++round, at += 16) {
      const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + at));
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(x, cr));
    }
    const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
    crs += static_cast<uint64_t>(_mm_cvtsi128_si64(total)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
  }
#endif
  for (; at < size; ++at) crs += bytes[at] == '\r';
  return crs;
}

uint64_t CountCrs(int fd, uint64_t from, uint64_t to) {
  auto* buffer = static_cast<unsigned char*>(aligned_alloc(4096, kReadBytes));
  uint64_t crs = 0;
  for (uint64_t at = from; at < to;) {
    const ssize_t got = pread(fd, buffer, std::min<uint64_t>(kReadBytes, to - at), at);
    if (got <= 0) break;
    crs += CrsIn(buffer, static_cast<size_t>(got));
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
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  const int threads = std::max(1, atoi(argv[2]));
  const auto size = static_cast<uint64_t>(st.st_size);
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
