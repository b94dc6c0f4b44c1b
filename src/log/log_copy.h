#pragma once

#include <cstdint>

#include "console/console.h"
#include "platform/status.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

/// Copies what is left of `source` to `target`: every line whole, each ended
/// by CR LF (a CR without its LF gets one, a last line without CR gets both),
/// then the raw bytes from a byte 26 on. Writes ". " on `console` after every
/// 100th line. Sets `lines` to the number of lines copied, also on failure.
///
/// A log whose lines all end in CR LF comes out as it stands, so the text
/// goes over a buffer fill at a time; the lines are only counted.
[[nodiscard]] Status CopyLogText(TextReader& source, TextWriter& target, Console& console,
                                 uint64_t& lines);
