/*
 * Clears away temporary files that ended runs left beside a bulletin. One pass over the folder
 * picks the names that parse as such a file and belong to no live run; they are removed once the
 * listing is closed, so that no entry goes while readdir is still walking.
 */
#include "bulletin/bulletin_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "bulletin/bulletin_file.h"
#include "platform/board_lock.h"

namespace {

bool AllDigits(std::string_view text) {
  // Ten digits at most fit a 64-bit long, so std::stol cannot overflow on them.
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A process that is alive now and runs this program; a reused number is
// some other program's.
bool IsLiveCallsums(long pid) {
  // A file under this run's own number counts as left over, so this has to run before the run
  // makes its own.
  if (pid == static_cast<long>(getpid())) return false;
  // Only ESRCH proves the process gone; after EPERM it exists under another user, and its name
  // decides.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  return ProcessCommandName(pid) == "callsums";
}

}  // namespace

bool IsTemporaryNameFor(std::string_view entry, std::string_view name, long& pid) {
  const std::string prefix = std::string(name) + std::string(kTemporarySuffix) + "-";
  if (!entry.starts_with(prefix)) return false;
  std::string_view rest = entry.substr(prefix.size());
  const size_t dash = rest.find('-');
  // Without a dash, npos takes the whole rest: "123" and "123-2" both give 123.
  const std::string_view number = rest.substr(0, dash);
  if (!AllDigits(number)) return false;
  if (dash != std::string_view::npos && !AllDigits(rest.substr(dash + 1))) return false;
  pid = std::stol(std::string(number));
  return true;
}

void RemoveLeftTemporaries(FileSystem& files, int folder, std::string_view name) {
  const int listing_fd = files.OpenAt(folder, ".", O_RDONLY | O_DIRECTORY, 0);
  if (listing_fd < 0) return;
  // On success the stream owns the descriptor and closedir closes it.
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    (void)files.Close(listing_fd);
    return;
  }
  std::vector<std::string> left;
  while (const dirent* entry = readdir(listing)) {
    long pid = 0;
    if (IsTemporaryNameFor(entry->d_name, name, pid) && !IsLiveCallsums(pid)) {
      left.emplace_back(entry->d_name);
    }
  }
  closedir(listing);
  for (const std::string& entry : left) {
    struct stat st {};
    // Only a file or a link: a folder of that name is no file of ours.
    if (files.StatAt(folder, entry.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      (void)files.RemoveAt(folder, entry.c_str());
    }
  }
}
