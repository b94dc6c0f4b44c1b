// The count alone, in one process, with and without its calls by day and
// hour: how much the series cost. Prints the best of RUNS in seconds.
//
//   count_bench FILE THREADS CALLS RUNS [read|map]   # CALLS: 1 counts them, 0 not
//
// The log is mapped or read as the program would, unless the last word
// says which.

#include <fcntl.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "log/count/log_count.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: count_bench FILE THREADS CALLS RUNS [read|map]\n");
    return 2;
  }
  FileSystem& files = RealFileSystem();
  const int fd = files.Open(argv[1], O_RDONLY, 0);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  CountSetup setup;
  setup.Threads = atoi(argv[2]);
  setup.Calls = atoi(argv[3]) != 0;
  if (argc == 6) setup.Access = argv[5][0] == 'm' ? LogAccess::Map : LogAccess::Read;
  auto series = std::make_unique<CallSeries>();
  double best = 1e9;
  for (int run = 0; run < atoi(argv[4]); ++run) {
    timespec start{};
    timespec stop{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    Tally tally;
    bool stopped = false;
    if (!CountLogInPieces(files, fd, 0, setup, tally, *series, nullptr, nullptr, stopped).Ok()) {
      fprintf(stderr, "count_bench: the count failed\n");
      return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &stop);
    const double seconds = static_cast<double>(stop.tv_sec - start.tv_sec) +
                           static_cast<double>(stop.tv_nsec - start.tv_nsec) / 1e9;
    if (seconds < best) best = seconds;
  }
  printf("%.6f\n", best);
  return 0;
}
