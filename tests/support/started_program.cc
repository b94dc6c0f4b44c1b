/*
 * Forks the program into a session of its own and later turns its wait status into one number; the
 * pid StartProgram returns is what WaitForProgram takes.
 */
#include "support/started_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t StartProgram(const BoardDir& dir) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal, as under cron
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    if (chdir(dir.Path.c_str()) != 0) _exit(126);
    execl(CALLSUMS_BINARY, "callsums", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

int WaitForProgram(pid_t program) {
  int wait_status = 0;
  if (waitpid(program, &wait_status, 0) != program) return -1;
  // Exit code 3 gives 3; death by SIGKILL (9) gives -9.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
}
