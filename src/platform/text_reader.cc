#include "platform/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/error_numbers.h"
#include "platform/signals.h"

namespace {

Status ReadFailure(const TextReader& reader, int os_error) {
  return FailureFromOs(os_error, reader.Site + 1);
}

// The next bytes of the file, at the reader's own offset where it keeps one.
ssize_t ReadOn(TextReader& reader, void* buffer, size_t size) {
  if (!reader.OwnOffset) return reader.Files->Read(reader.Fd, buffer, size);
  return reader.Files->PRead(reader.Fd, buffer, size, reader.BufferOffset + reader.RawStop);
}

// Looked at once the bound is reached, so that a short file costs no call:
// a plain file needs no bound, as it ends.
ssize_t LookAtFileKind(TextReader& reader) {
  reader.Looked = true;
  struct stat st {};
  const int looked = reader.Files->StatOpen(reader.Fd, &st);
  if (looked < 0) return looked;
  if (S_ISREG(st.st_mode)) reader.DeviceBound = 0;
  return 0;
}

// Reads once into the buffer: at most up to the bound, and again after a
// stop signal that did not end the run.
ssize_t ReadWithinBound(TextReader& reader, bool& past_bound) {
  size_t want = kReadBufferSize;
  past_bound = false;
  if (reader.DeviceBound != 0 && reader.BufferOffset >= reader.DeviceBound && !reader.Looked) {
    if (const ssize_t looked = LookAtFileKind(reader); looked < 0) return looked;
  }
  if (reader.DeviceBound != 0) {
    if (reader.BufferOffset >= reader.DeviceBound) {
      // One byte more tells a device that ends right at the bound from one that goes on.
      char probe;
      ssize_t got;
      do StopNowIfPending();
      while ((got = ReadOn(reader, &probe, 1)) == -EINTR);
      past_bound = got > 0;
      return got < 0 ? got : 0;
    }
    want = static_cast<size_t>(std::min<uint64_t>(want, reader.DeviceBound - reader.BufferOffset));
  }
  ssize_t got;
  do StopNowIfPending();
  while ((got = ReadOn(reader, reader.Buffer.get(), want)) == -EINTR);
  return got;
}

// Reads the next buffer fill, the buffer being used up.
[[gnu::noinline]] Status Refill(TextReader& reader) {
  if (reader.Fd < 0) return Failure(kErrorNotOpenForInput, reader.Site + 1);
  reader.BufferOffset += reader.RawStop;
  reader.Start = reader.Stop = reader.RawStop = 0;
  bool past_bound = false;
  const ssize_t got = ReadWithinBound(reader, past_bound);
  if (past_bound) return Failure(kErrorDeviceFault, reader.Site + 4);
  if (got < 0) return ReadFailure(reader, static_cast<int>(-got));
  const size_t size = static_cast<size_t>(got);
  reader.RawStop = size;
  const void* mark =
      reader.MarkLeftToCaller ? nullptr : memchr(reader.Buffer.get(), kEndOfFileMark, size);
  if (mark != nullptr) {
    reader.Stop = static_cast<size_t>(static_cast<const char*>(mark) - reader.Buffer.get());
    reader.SourceDone = true;
    reader.MarkFound = true;
  } else {
    reader.Stop = size;
    reader.SourceDone = size == 0;
  }
  return Success();
}

// Refills the buffer once it is used up. Leaves Start == Stop at the end.
// The test comes first and alone, as nearly every call ends there.
Status Fill(TextReader& reader) {
  if (reader.Start < reader.Stop || reader.SourceDone) [[likely]] return Success();
  return Refill(reader);
}

// Consumes the line end that Start points at: an LF alone, or a CR and one
// LF right after it.
Status ConsumeLineEnd(TextReader& reader) {
  if (reader.Buffer[reader.Start++] == '\n') return Success();
  if (reader.Start == reader.Stop) {
    if (Status status = Fill(reader); !status.Ok()) return status;
  }
  if (reader.Start < reader.Stop && reader.Buffer[reader.Start] == '\n') ++reader.Start;
  return Success();
}

// Moves Start past a line end that lies in the buffer with the byte after it.
void PassBufferedLineEnd(TextReader& reader) {
  if (reader.Buffer[reader.Start++] == '\r' && reader.Buffer[reader.Start] == '\n') {
    ++reader.Start;
  }
}

// Offset of the first line end byte (CR or LF) in the `size` bytes from
// `from`, or `size`. Most log lines are short, and for them a library call
// costs more than the search: sixteen (SSE2) or eight bytes are tested at a
// time.
size_t LineEndOffset(const char* from, size_t size) {
  size_t offset = 0;
#if defined(__SSE2__)
  const __m128i crs = _mm_set1_epi8('\r');
  const __m128i lfs = _mm_set1_epi8('\n');
  for (; offset + 16 <= size; offset += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, crs), _mm_cmpeq_epi8(bytes, lfs));
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(ends));
    if (found != 0) return offset + static_cast<size_t>(std::countr_zero(found));
  }
#endif
  for (; offset < size; ++offset) {
    if (IsLineEndByte(from[offset])) return offset;
  }
  return size;
}

// Length of the run of line bytes from Start, up to a line end or the buffer's end.
size_t LineRunLength(const TextReader& reader) {
  return LineEndOffset(reader.Buffer.get() + reader.Start, reader.Stop - reader.Start);
}

}  // namespace

bool IsOpen(const TextReader& reader) { return reader.Fd >= 0; }

void AdoptTextReader(FileSystem& files, int fd, uint32_t site, TextReader& reader) {
  reader.Files = &files;
  reader.Site = site;
  reader.Start = reader.Stop = reader.RawStop = 0;
  reader.BufferOffset = 0;
  reader.SourceDone = reader.MarkFound = false;
  reader.DeviceBound = kDeviceReadBound;
  reader.Looked = false;
  reader.MarkLeftToCaller = false;
  reader.OwnOffset = false;
  reader.Fd = fd;
}

Status OpenTextReader(FileSystem& files, const char* path, uint32_t site, TextReader& reader) {
  AdoptTextReader(files, -1, site, reader);
  const int fd = files.Open(path, O_RDONLY, 0);
  if (fd < 0) return FailureForPath(-fd, path, site);
  reader.Fd = fd;
  return Success();
}

Status OpenTextFileReader(FileSystem& files, const char* path, uint32_t site,
                          TextReader& reader) {
  if (Status status = OpenTextReader(files, path, site, reader); !status.Ok()) return status;
  struct stat st {};
  const int looked = files.StatOpen(reader.Fd, &st);
  if (looked == 0 && !S_ISDIR(st.st_mode)) return Success();
  (void)files.Close(reader.Fd);
  reader.Fd = -1;
  // A folder is refused with access denied, as DOS refuses to open one as a file.
  return FailureFromOs(looked < 0 ? -looked : EISDIR, site);
}

Status AtTextEnd(TextReader& reader, bool& at_end) {
  if (Status status = Fill(reader); !status.Ok()) return status;
  at_end = reader.Start == reader.Stop;
  return Success();
}

Status ReadBoundedLine(TextReader& reader, char* out, size_t capacity, size_t& length) {
  length = 0;
  for (;;) {
    if (Status status = Fill(reader); !status.Ok()) return status;
    if (reader.Start == reader.Stop) return Success();
    const size_t run = LineRunLength(reader);
    const size_t kept = std::min(run, capacity - length);
    memcpy(out + length, reader.Buffer.get() + reader.Start, kept);
    length += kept;
    reader.Start += run;
    if (reader.Start < reader.Stop) return ConsumeLineEnd(reader);
  }
}

Status ReadBoundedLineView(TextReader& reader, char* spare, size_t capacity,
                           std::string_view& text) {
  if (Status status = Fill(reader); !status.Ok()) return status;
  const size_t run = LineRunLength(reader);
  // The view may point into the buffer only when no refill comes before the
  // next read: the line end and the byte after it both lie in the buffer.
  if (reader.Start + run + 1 < reader.Stop) {
    text = std::string_view(reader.Buffer.get() + reader.Start, std::min(run, capacity));
    reader.Start += run;
    PassBufferedLineEnd(reader);
    return Success();
  }
  size_t length = 0;
  const Status status = ReadBoundedLine(reader, spare, capacity, length);
  text = std::string_view(spare, length);
  return status;
}

Status SkipLine(TextReader& reader) {
  if (Status status = Fill(reader); !status.Ok()) return status;
  const size_t run = LineRunLength(reader);
  if (reader.Start + run + 1 < reader.Stop) {
    reader.Start += run;
    PassBufferedLineEnd(reader);
    return Success();
  }
  char none[1];
  size_t length = 0;
  return ReadBoundedLine(reader, none, 0, length);
}

Status PeekBufferedText(TextReader& reader, std::string_view& text) {
  text = {};
  if (Status status = Fill(reader); !status.Ok()) return status;
  text = std::string_view(reader.Buffer.get() + reader.Start, reader.Stop - reader.Start);
  return Success();
}

void SkipBufferedLine(TextReader& reader, size_t length) {
  reader.Start += length;
  PassBufferedLineEnd(reader);
}

Status ReadLineUpTo(TextReader& reader, char* out, size_t limit, size_t& length) {
  length = 0;
  while (length < limit) {
    if (Status status = Fill(reader); !status.Ok()) return status;
    if (reader.Start == reader.Stop) return Success();
    const size_t run = std::min(LineRunLength(reader), limit - length);
    memcpy(out + length, reader.Buffer.get() + reader.Start, run);
    length += run;
    reader.Start += run;
    if (reader.Start < reader.Stop && IsLineEndByte(reader.Buffer[reader.Start])) {
      return Success();
    }
  }
  return Success();
}

Status NextTextBlock(TextReader& reader, std::string_view& block) {
  block = {};
  if (Status status = Fill(reader); !status.Ok()) return status;
  block = std::string_view(reader.Buffer.get() + reader.Start, reader.Stop - reader.Start);
  reader.Start = reader.Stop;
  return Success();
}

Status NextRawTailChunk(TextReader& reader, std::string_view& chunk) {
  chunk = {};
  if (!reader.MarkFound) return Success();
  if (reader.Stop < reader.RawStop) {
    chunk = std::string_view(reader.Buffer.get() + reader.Stop, reader.RawStop - reader.Stop);
    reader.Start = reader.Stop = reader.RawStop;
    return Success();
  }
  if (reader.Fd < 0) return Failure(kErrorNotOpenForInput, reader.Site + 1);
  reader.BufferOffset += reader.RawStop;
  reader.Start = reader.Stop = reader.RawStop = 0;
  const ssize_t got = ReadOn(reader, reader.Buffer.get(), kReadBufferSize);
  if (got < 0) return ReadFailure(reader, static_cast<int>(-got));
  reader.Start = reader.Stop = reader.RawStop = static_cast<size_t>(got);
  chunk = std::string_view(reader.Buffer.get(), static_cast<size_t>(got));
  return Success();
}

void LeaveMarkToCaller(TextReader& reader, bool left) {
  reader.MarkLeftToCaller = left;
  if (left || reader.MarkFound) return;
  const void* mark =
      memchr(reader.Buffer.get() + reader.Start, kEndOfFileMark, reader.Stop - reader.Start);
  if (mark != nullptr) {
    reader.Stop = static_cast<size_t>(static_cast<const char*>(mark) - reader.Buffer.get());
    reader.SourceDone = true;
    reader.MarkFound = true;
  }
}

void EndTextAt(TextReader& reader, size_t at) {
  reader.Start = reader.Stop = at;
  reader.SourceDone = true;
  reader.MarkFound = true;
}

void ReadOnPastEnd(TextReader& reader) {
  if (reader.Start == reader.Stop) reader.SourceDone = reader.MarkFound;
}

Status CloseTextReader(TextReader& reader) {
  if (reader.Fd < 0) return Failure(kErrorFileNotOpen, reader.Site + 2);
  const int result = reader.Files->Close(reader.Fd);
  reader.Fd = -1;
  if (result < 0) return FailureFromOs(-result, reader.Site + 2);
  return Success();
}
