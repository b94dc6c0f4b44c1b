#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

constexpr char kEndOfFileMark = 26;
constexpr size_t kReadBufferSize = 128 * 1024;
/// How far a reader reads a file that is not a plain one (a device, a pipe,
/// a terminal), which may never end: the board's files are plain files.
constexpr uint64_t kDeviceReadBound = 64ull * 1024 * 1024;

/// A line ends at CR LF, at CR alone or at LF alone: an LF right after a CR
/// belongs to that CR's line end, and an LF CR pair is two line ends. A log
/// written on this system ends its lines with LF alone.
inline bool IsLineEndByte(char c) { return c == '\r' || c == '\n'; }

/// A text file read through one fixed buffer, by the board's text rules:
/// lines end as IsLineEndByte tells above. Byte 26 ends the text wherever it
/// stands, and a last line without a line end is still a line. Memory never
/// depends on the size of the file.
///
/// Failures carry the sites given at open: reads fail at `Site + 1`, the
/// close at `Site + 2`, and a read past DeviceBound at `Site + 4`.
///
/// Each buffer fill first lets a pending stop end the run
/// (StopNowIfPending), and a read that a stop signal cut short does too.
struct TextReader {
  FileSystem* Files = nullptr;
  int Fd = -1;
  uint32_t Site = 0;
  size_t Start = 0;           // next unread byte of Buffer
  size_t Stop = 0;            // end of the text bytes in Buffer
  size_t RawStop = 0;         // end of all bytes read into Buffer
  uint64_t BufferOffset = 0;  // file offset of Buffer[0]
  bool SourceDone = false;    // the file's end or its byte 26 is in Buffer
  bool MarkFound = false;     // a byte 26 ended the text
  // Bytes that a file other than a plain one may give; whether it is one is
  // looked at once that much is read. 0: no bound.
  uint64_t DeviceBound = kDeviceReadBound;
  bool Looked = false;  // whether the file is a plain one is known
  // The caller looks for the byte 26 itself, in the pass it makes over each
  // block anyway (LeaveMarkToCaller): the blocks run to the end of what was
  // read, and EndTextAt ends the text.
  bool MarkLeftToCaller = false;
  // Reads with PRead at BufferOffset, for a descriptor whose file offset a
  // writer moves (one that shares its open file with the writer).
  bool OwnOffset = false;
  // On the heap, one allocation for the reader's life, so that a reader is
  // an ordinary local wherever it is needed.
  std::unique_ptr<char[]> Buffer = std::make_unique_for_overwrite<char[]>(kReadBufferSize);
};

/// Opens `path` for reading. A failure maps the OS error as for a path.
[[nodiscard]] Status OpenTextReader(FileSystem& files, const char* path, uint32_t site,
                                    TextReader& reader);

/// As OpenTextReader, for a name that must be a file: a folder under `path`
/// fails to open with error 5, as opening a folder does on DOS.
[[nodiscard]] Status OpenTextFileReader(FileSystem& files, const char* path, uint32_t site,
                                        TextReader& reader);

/// Reads from a descriptor the caller has opened already, which the reader
/// then owns and closes.
void AdoptTextReader(FileSystem& files, int fd, uint32_t site, TextReader& reader);

/// Sets `at_end` when no text is left: the file is used up or the next byte is 26.
[[nodiscard]] Status AtTextEnd(TextReader& reader, bool& at_end);

/// Reads one line and consumes its line end. Keeps its first `capacity`
/// bytes in `out` and skips the rest. At the end of the text gives length 0.
[[nodiscard]] Status ReadBoundedLine(TextReader& reader, char* out, size_t capacity,
                                     size_t& length);

/// As ReadBoundedLine, but gives the kept bytes as a view: into the reader's
/// buffer where they lie whole, else copied into `spare` (`capacity` bytes).
/// The view holds until the next operation on the reader.
[[nodiscard]] Status ReadBoundedLineView(TextReader& reader, char* spare, size_t capacity,
                                         std::string_view& text);

/// Consumes one line and its line end, keeping nothing of it.
[[nodiscard]] Status SkipLine(TextReader& reader);

/// Gives the text bytes buffered from the next unread one on, refilling the
/// buffer first when it is used up; consumes nothing. Empty at the end of the
/// text. The view holds until the next operation on the reader.
[[nodiscard]] Status PeekBufferedText(TextReader& reader, std::string_view& text);

/// Consumes a line that PeekBufferedText gave whole: its `length` bytes and
/// the line end right after them. The line end's first byte and the byte
/// after it must lie in the buffered text, so that no refill is needed.
void SkipBufferedLine(TextReader& reader, size_t length);

/// Reads up to `limit` bytes of the current line without passing its end:
/// a line end or the end of the text stops the read and stays unread.
[[nodiscard]] Status ReadLineUpTo(TextReader& reader, char* out, size_t limit, size_t& length);

/// Gives the text bytes left in the buffer, refilling it first when it is
/// used up, and consumes them: the text up to a byte 26 or the file's end,
/// a buffer fill at a time, with no regard to lines. An empty block means the
/// text has ended. The view holds until the next operation on the reader.
[[nodiscard]] Status NextTextBlock(TextReader& reader, std::string_view& block);

/// From `left` on, NextTextBlock and PeekBufferedText give the bytes read
/// as they are, a byte 26 among them, for a caller that finds it in its own
/// pass over them and calls EndTextAt; once off, the bytes buffered are
/// looked at for it again.
void LeaveMarkToCaller(TextReader& reader, bool left);

/// Ends the text at the byte 26 at `at` in the buffer, the bytes before it
/// consumed: what follows is the raw tail (NextRawTailChunk).
void EndTextAt(TextReader& reader, size_t at);

/// After the text has ended at a byte 26: gives the raw bytes from that byte
/// to the end of the file, a chunk per call; an empty chunk means done.
[[nodiscard]] Status NextRawTailChunk(TextReader& reader, std::string_view& chunk);

/// Lets a reader that met the end of its file read on from there, for a file
/// that others may still append to. A text ended by a byte 26 stays ended.
void ReadOnPastEnd(TextReader& reader);

/// Closes the file; closing a reader that is not open is error 103.
[[nodiscard]] Status CloseTextReader(TextReader& reader);

bool IsOpen(const TextReader& reader);
