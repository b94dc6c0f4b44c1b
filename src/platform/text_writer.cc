#include "platform/text_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/error_numbers.h"
#include "platform/signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// A stop is looked at this often while a write waits for room.
constexpr int kStopLookMilliseconds = 50;

// Waits until `writer`'s stream has room for a write of PIPE_BUF bytes (or
// has failed, which the write then reports), at most its stall bound.
Status WaitForRoom(TextWriter& writer) {
  const auto give_up =
      Clock::now() + std::chrono::milliseconds(writer.Files->OutputStallMilliseconds);
  while (true) {
    StopNowIfPending();
    const auto now = Clock::now();
    if (now >= give_up) return Status{kErrorDeviceWriteFault, writer.Site + 1, ETIMEDOUT};
    // Rounded up, so that the last wait does not end short of the bound.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - now).count();
    pollfd ready{writer.Fd, POLLOUT, 0};
    const int result =
        poll(&ready, 1, static_cast<int>(std::min<int64_t>(left, kStopLookMilliseconds)));
    if (result > 0) return Success();
    if (result < 0 && errno != EINTR) return FailureFromOs(errno, writer.Site + 1);
  }
}

// A write to a pipe, FIFO or device, in pieces no larger than one that room
// for PIPE_BUF bytes takes whole, each after a wait for that room: a reader
// that never reads fails the write after the bound instead of holding it.
Status WriteToStream(TextWriter& writer, const char* data, size_t size) {
  while (size > 0) {
    if (Status status = WaitForRoom(writer); !status.Ok()) return status;
    const ssize_t put = writer.Files->Write(writer.Fd, data, std::min<size_t>(size, PIPE_BUF));
    // A descriptor left non-blocking by whoever opened it may still refuse.
    if (put == -EINTR || put == -EAGAIN) continue;
    if (put < 0) return FailureFromOs(static_cast<int>(-put), writer.Site + 1);
    if (put == 0) return Failure(kErrorDiskWrite, writer.Site + 1);
    data += put;
    size -= static_cast<size_t>(put);
  }
  return Success();
}

Status WriteAll(TextWriter& writer, const char* data, size_t size) {
  if (writer.Fd < 0) return Failure(kErrorNotOpenForOutput, writer.Site + 1);
  if (writer.Stream) return WriteToStream(writer, data, size);
  while (size > 0) {
    const ssize_t put = writer.Files->Write(writer.Fd, data, size);
    // A write to a pipe or terminal that a stop signal cut short takes the
    // stop, as a read does: the rest could wait for ever.
    if (put == -EINTR || (put > 0 && static_cast<size_t>(put) < size)) StopNowIfPending();
    if (put == -EINTR) continue;
    if (put < 0) return FailureFromOs(static_cast<int>(-put), writer.Site + 1);
    // A write that stores nothing means the disk is full.
    if (put == 0) return Failure(kErrorDiskWrite, writer.Site + 1);
    data += put;
    size -= static_cast<size_t>(put);
    writer.Unsent += static_cast<uint64_t>(put);
  }
  // A failed hint loses nothing: the sync at the end reports any fault of the disk.
  if (writer.OwnsFd && writer.SendsOn && writer.Unsent >= kWritebackStep) {
    (void)writer.Files->StartWriteback(writer.Fd);
    writer.Unsent = 0;
  }
  return Success();
}

}  // namespace

Status CreateTextFile(FileSystem& files, std::string_view path, uint32_t site,
                      TextWriter& writer, mode_t mode) {
  writer.Files = &files;
  writer.Site = site;
  writer.Used = 0;
  writer.Unsent = 0;
  writer.SendsOn = true;
  writer.Stream = false;
  if (path.empty()) {
    writer.Fd = STDOUT_FILENO;
    writer.OwnsFd = false;
    return Success();
  }
  const std::string name(path);
  const int fd = files.Open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) {
    writer.Fd = -1;
    return FailureForPath(-fd, name, site);
  }
  writer.Fd = fd;
  writer.OwnsFd = true;
  return Success();
}

void AdoptTextFile(FileSystem& files, int fd, uint32_t site, TextWriter& writer) {
  writer.Files = &files;
  writer.Fd = fd;
  writer.OwnsFd = true;
  writer.Stream = false;
  writer.Site = site;
  writer.Used = 0;
  writer.Unsent = 0;
  writer.SendsOn = true;
}

Status WriteBytes(TextWriter& writer, std::string_view bytes) {
  if (writer.Fd < 0) return Failure(kErrorNotOpenForOutput, writer.Site + 1);
  // An empty view may have no data pointer at all, which memcpy must not get:
  // the copy of a log line ends with one such piece.
  if (bytes.empty()) return Success();
  if (writer.Used + bytes.size() > kWriteBufferSize) {
    if (Status status = FlushTextWriter(writer); !status.Ok()) return status;
    if (bytes.size() >= kWriteBufferSize) return WriteAll(writer, bytes.data(), bytes.size());
  }
  memcpy(writer.Buffer.get() + writer.Used, bytes.data(), bytes.size());
  writer.Used += bytes.size();
  return Success();
}

Status WriteLine(TextWriter& writer, std::string_view text) {
  if (Status status = WriteBytes(writer, text); !status.Ok()) return status;
  return WriteBytes(writer, "\r\n");
}

Status FlushTextWriter(TextWriter& writer) {
  const size_t used = writer.Used;
  writer.Used = 0;
  return WriteAll(writer, writer.Buffer.get(), used);
}

Status SyncTextWriter(TextWriter& writer) {
  if (Status status = FlushTextWriter(writer); !status.Ok()) return status;
  const int result = writer.Files->Sync(writer.Fd);
  if (result < 0) return FailureFromOs(-result, writer.Site + 3);
  return Success();
}

Status CloseTextWriter(TextWriter& writer) {
  if (writer.Fd < 0) return Failure(kErrorFileNotOpen, writer.Site + 2);
  Status flushed = FlushTextWriter(writer);
  if (!writer.OwnsFd) {
    writer.Fd = -1;
    return flushed;
  }
  const int result = writer.Files->Close(writer.Fd);
  writer.Fd = -1;
  if (!flushed.Ok()) return flushed;
  if (result < 0) return FailureFromOs(-result, writer.Site + 2);
  return Success();
}
