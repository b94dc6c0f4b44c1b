// A board node for bench/soak_shared_board.sh, and the check of what it wrote.
//
//   soak_node write LOG MODE PACE_US TAG   appends "TAG line N" lines until
//       SIGTERM, then prints N. MODE: "whole" (open, append, close per line),
//       "pieces" (each line in two writes, the log held open between them),
//       "bare-cr" (whole lines ended by a CR alone), "held" (open all along).
//   soak_node check LOG OLD TAG=N [BACKUP]  exits 0 when LOG is one stamp
//       line, OLD byte for byte, then lines 1 to N of TAG whole, each once
//       (those only in BACKUP, kept by a cut run, count too), in order but
//       for one swap's instant; else prints what is wrong and exits 1.

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnTerm(int) { g_stop = 1; }

void Nap(long us) {
  if (us <= 0) return;
  const timespec pause{us / 1000000, (us % 1000000) * 1000};
  nanosleep(&pause, nullptr);
}

bool WriteAll(int fd, std::string_view bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

int Write(const char* log, std::string_view mode, long pace_us, const char* tag) {
  signal(SIGTERM, OnTerm);
  long written = 0;
  const int held = mode == "held" ? open(log, O_WRONLY | O_APPEND) : -1;
  while (g_stop == 0) {
    const std::string line = std::string(tag) + " line " + std::to_string(written + 1) +
                             (mode == "bare-cr" ? "\r" : "\r\n");
    bool ok = true;
    if (held >= 0) {
      ok = WriteAll(held, line);
    } else {
      const int fd = open(log, O_WRONLY | O_APPEND);
      if (fd < 0) {
        Nap(pace_us);
        continue;
      }
      if (mode == "pieces") {
        const size_t half = line.size() / 2;
        ok = WriteAll(fd, std::string_view(line).substr(0, half));
        Nap(50);
        ok = ok && WriteAll(fd, std::string_view(line).substr(half));
      } else {
        ok = WriteAll(fd, line);
      }
      close(fd);
    }
    if (!ok) {
      std::fprintf(stderr, "write failed\n");
      return 1;
    }
    ++written;
    Nap(pace_us);
  }
  std::printf("%ld\n", written);
  return 0;
}

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of `text`, each ended by CR LF or a CR alone.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t cr = text.find('\r');
    lines.push_back(text.substr(0, cr));
    if (cr == std::string_view::npos) break;
    text.remove_prefix(cr + 1);
    if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  }
  return lines;
}

// Adds the numbers of the node's lines in `text` to `numbers`; false on any other line.
bool TakeNumbers(std::string_view text, const std::string& prefix, std::vector<long>& numbers) {
  for (const std::string_view line : Lines(text)) {
    if (!line.starts_with(prefix)) {
      std::printf("not a whole line of the node: \"%.*s\"\n", static_cast<int>(line.size()),
                  line.data());
      return false;
    }
    numbers.push_back(std::atol(std::string(line.substr(prefix.size())).c_str()));
  }
  return true;
}

int Check(const char* log_path, const char* old_path, const char* count_arg,
          const char* backup_path) {
  const std::string log = ReadAll(log_path);
  const std::string old = ReadAll(old_path);
  const char* equals = std::strchr(count_arg, '=');
  if (equals == nullptr) return 2;
  const std::string prefix = std::string(count_arg, equals) + " line ";
  const long count = std::atol(equals + 1);
  const size_t stamp_end = log.find("\r\n");
  if (!log.starts_with(">>> This") || stamp_end == std::string::npos ||
      log.find(">>> This", 1) != std::string::npos) {
    std::printf("not stamped once\n");
    return 1;
  }
  const std::string_view body = std::string_view(log).substr(stamp_end + 2);
  if (!body.starts_with(old)) {
    std::printf("the old lines are not all there\n");
    return 1;
  }
  std::vector<long> numbers;
  if (!TakeNumbers(body.substr(old.size()), prefix, numbers)) return 1;
  long inversions = 0;
  for (size_t i = 1; i < numbers.size(); ++i) inversions += numbers[i] < numbers[i - 1] ? 1 : 0;
  if (inversions > 1) {
    std::printf("%ld lines out of order\n", inversions);
    return 1;
  }
  if (backup_path != nullptr) {
    const std::string backup = ReadAll(backup_path);
    if (!backup.starts_with(old)) {
      std::printf("the backup is not the old log\n");
      return 1;
    }
    if (!TakeNumbers(std::string_view(backup).substr(old.size()), prefix, numbers)) return 1;
  }
  std::vector<int> seen(static_cast<size_t>(count) + 1, 0);
  for (const long n : numbers) {
    if (n < 1 || n > count) {
      std::printf("line %ld was never written\n", n);
      return 1;
    }
    ++seen[static_cast<size_t>(n)];
  }
  for (long n = 1; n <= count; ++n) {
    // A line in the backup may also have been carried over before the cut.
    const int times = seen[static_cast<size_t>(n)];
    if (times == 0 || (times > 1 && backup_path == nullptr)) {
      std::printf("line %ld is there %d times\n", n, times);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view verb = argc > 1 ? argv[1] : "";
  if (verb == "write" && argc == 6) return Write(argv[2], argv[3], std::atol(argv[4]), argv[5]);
  if (verb == "check" && (argc == 5 || argc == 6)) {
    return Check(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
  }
  std::fprintf(stderr, "usage: soak_node write LOG MODE PACE_US TAG | check LOG OLD TAG=N [BACKUP]\n");
  return 2;
}
