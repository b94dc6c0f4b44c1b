#pragma once

// The line-at-a-time count of a caller log through a TextReader: a line's
// count shown on the console and its first keyword's field counted. The
// count of a whole log (log_count.h) takes whole buffers instead.

#include "console/console.h"
#include "log/count/tally.h"
#include "platform/status.h"
#include "platform/text_reader.h"

/// Characters of a log line that the keywords are searched in.
constexpr size_t kLineTextCapacity = 80;

/// True when the caller log has no text left (its end, or a byte 26 next).
[[nodiscard]] Status AtLogEnd(TextReader& caller_log, bool& at_end);

/// Counts the next line: LinesRead goes up and is shown at column 18 of the
/// window's first row; the line's first 80 characters are kept and the field
/// of the first keyword they hold goes up by one.
[[nodiscard]] Status ClassifyNextLine(TextReader& caller_log, Tally& tally, Console& console);

/// The field step of ClassifyNextLine alone, for a line text already read.
void CountFirstKeyword(std::string_view line_text, Tally& tally);

/// Shows `lines_read` at column 18 of the window's first row, as the count
/// of lines so far; a shorter number than one shown before is followed by
/// blanks over the rest of it.
void ShowLinesRead(Console& console, int64_t lines_read);
