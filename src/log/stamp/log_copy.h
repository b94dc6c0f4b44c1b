#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "platform/status.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

/// Takes each stretch of text that a copy writes, as it writes it: for the
/// first run's count of the new log (log/copy_count.h), so that the new log
/// is not read again.
struct CopyTap {
  void (*Take)(void* context, std::string_view text) = nullptr;
  void* Context = nullptr;
};

/// Copies what is left of `source` to `target`: every line whole, each ended
/// by CR LF (a line ends at CR LF, at CR alone or at LF alone; a last line
/// without either gets CR LF),
/// then the raw bytes from a byte 26 on. Writes ". " on `console` after every
/// 100th line. Sets `lines` to the number of lines copied, also on failure.
///
/// A log whose lines all end in CR LF comes out as it stands, so the text
/// goes over a buffer fill at a time; the lines are only counted.
[[nodiscard]] Status CopyLogText(TextReader& source, TextWriter& target, Console& console,
                                 uint64_t& lines);

/// Where a copy stands between two blocks of the old log.
enum class LineState {
  Fresh,    // at the start of a line
  Open,     // inside a line that has bytes
  AfterCr,  // right after a CR, its CR LF written: an LF next is its own
};

/// The copy of a log that other programs may still append to: CopyLogText
/// in steps, each taking what the log holds by then.
struct LiveCopy {
  TextReader* Source = nullptr;
  TextWriter* Target = nullptr;
  uint64_t Lines = 0;  // copied so far
  LineState State = LineState::Fresh;
  bool TextEnded = false;  // a byte 26 was met: the rest goes raw
  /// From 1 on: each step takes at most this many text bytes of the source,
  /// for a writer whose buffer must not fill (a text byte is at most two
  /// bytes of the copy). 0: each step takes all there is.
  size_t StepLimit = 0;
  /// Where set, takes every text byte written, in the order written.
  CopyTap Tap{};
};

/// Copies all that the source holds by now (at most StepLimit of its text
/// bytes, where set), going on where the last step stopped, even past the
/// end of the file that step met. Writes ". " on a
/// `console` that is given after every 100th line. A line is written whole
/// as soon as its end is read; a last line without its end stays open, for
/// its writer may not be done with it. A stop requested meanwhile ends it
/// between two blocks with StoppedStatus.
[[nodiscard]] Status CopyWhatIsThere(LiveCopy& copy, Console* console);

/// Ends a last line that lacks its line end, as a finished copy does; what
/// the source gains later begins a new line.
[[nodiscard]] Status EndLastLine(LiveCopy& copy);

/// How many bytes of the source the copy has taken.
uint64_t BytesCopied(const LiveCopy& copy);
