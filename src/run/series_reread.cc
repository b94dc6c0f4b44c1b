#include "run/series_reread.h"

#include "log/log_sites.h"
#include "platform/text_reader.h"

namespace {

// One reader for the reread, as its buffer is too large for the stack.
TextReader g_reread;

}  // namespace

Status FillCallSeriesByRereading(FileSystem& files, const std::string& log_path,
                                 CallSeries& series) {
  series = CallSeries{};
  TextReader& reader = g_reread;
  if (Status status = OpenTextFileReader(files, log_path.c_str(), kSiteCountingReopen, reader);
      !status.Ok()) {
    return status;
  }
  char spare[kCallLineCapacity];
  for (;;) {
    bool at_end = false;
    Status status = AtTextEnd(reader, at_end);
    if (!status.Ok() || at_end) {
      const Status closed = CloseTextReader(reader);
      return status.Ok() ? closed : status;
    }
    std::string_view line;
    status = ReadBoundedLineView(reader, spare, kCallLineCapacity, line);
    if (!status.Ok()) {
      (void)CloseTextReader(reader);
      return status;
    }
    // A bare LF ends a line as well (kept characters only).
    for (size_t start = 0;;) {
      const size_t end = line.find('\n', start);
      CountCallLine(line.substr(start, end == std::string_view::npos ? end : end - start),
                    series);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
}
