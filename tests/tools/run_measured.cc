// Runs a program as its own child and writes the child's exit and peak
// memory to a file: run_measured REPORT PROGRAM [ARGUMENT...].
//
// A child's peak resident memory starts at what its parent held when it
// forked, so a large test process would lend its pages to the figure. This
// helper is small and fresh for every measurement: the figure is the
// program's own. The report is one line, "EXIT PEAK_KIB", EXIT being the
// exit code or minus the signal that ended the program.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 126;
  const pid_t child = fork();
  if (child < 0) return 126;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int wait_status = 0;
  struct rusage usage {};
  if (wait4(child, &wait_status, 0, &usage) != child) return 126;
  const int exit_code =
      WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
  FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) return 126;
  std::fprintf(report, "%d %ld\n", exit_code, usage.ru_maxrss);
  return std::fclose(report) == 0 ? 0 : 126;
}
