#include "platform/open_writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace {

bool IsNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (std::isdigit(static_cast<unsigned char>(*name)) == 0) return false;
  }
  return true;
}

// The open flags of a descriptor, from the "flags:" line of its fdinfo.
bool OpenForWriting(const std::string& fdinfo) {
  const int fd = open(fdinfo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* flags = strstr(text, "flags:");
  if (flags == nullptr) return false;
  const unsigned long value = strtoul(flags + strlen("flags:"), nullptr, 8);
  return (value & O_ACCMODE) != O_RDONLY;
}

// The descriptors of process `pid` that have the file open for writing.
template <typename Each>
void ForEachWriter(const std::string& pid, const struct stat& file, Each each) {
  const std::string fds = "/proc/" + pid + "/fd";
  DIR* folder = opendir(fds.c_str());
  if (folder == nullptr) return;  // gone, or not ours to see
  while (const dirent* entry = readdir(folder)) {
    if (!IsNumber(entry->d_name)) continue;
    struct stat info;
    if (stat((fds + "/" + entry->d_name).c_str(), &info) != 0) continue;
    if (!SameFile(info, file)) continue;
    if (OpenForWriting("/proc/" + pid + "/fdinfo/" + entry->d_name) && !each(entry->d_name)) break;
  }
  closedir(folder);
}

// Whether process `pid` has the file open for writing.
bool ProcessWrites(const std::string& pid, const struct stat& file) {
  bool writes = false;
  ForEachWriter(pid, file, [&writes](const char*) {
    writes = true;
    return false;
  });
  return writes;
}

}  // namespace

bool HeldOpenForWriting(const struct stat& file) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  // The run writes the old log through no descriptor of its own; one it
  // took over from whoever started it (a board that runs it with the log
  // open) is that program's, which is looked at in its own right.
  const std::string self = std::to_string(getpid());
  bool held = false;
  while (const dirent* entry = readdir(processes)) {
    if (IsNumber(entry->d_name) && self != entry->d_name && ProcessWrites(entry->d_name, file)) {
      held = true;
      break;
    }
  }
  closedir(processes);
  return held;
}

int CloseInheritedWriters(const struct stat& file) {
  std::vector<int> found;
  ForEachWriter("self", file, [&found](const char* name) {
    found.push_back(std::atoi(name));
    return true;
  });
  int closed = 0;
  for (const int fd : found) {
    // 0 to 2 are the program's standard files, whatever they are.
    if (fd > 2 && close(fd) == 0) ++closed;
  }
  return closed;
}
