#include "log/stamp/stamp.h"

#include "log/dates/date_text.h"
#include "log/stamp/log_files.h"
#include "log/stamp/log_guards.h"
#include "log/stamp/log_leftovers.h"
#include "log/stamp/stamp_sites.h"
#include "log/stamp/stamp_rewrite.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "platform/text_reader.h"
#include "version.h"

namespace {

constexpr std::string_view kCallWords = "called at";
constexpr size_t kCallTimeOffset = 10;
constexpr size_t kCallDateOffset = 22;
constexpr size_t kFieldLength = 8;

// The 8 characters of `line` from `offset` on, blanks past its end, control
// bytes made harmless.
std::string FieldAt(std::string_view line, size_t offset) {
  std::string field(kFieldLength, ' ');
  if (offset < line.size()) line.substr(offset, kFieldLength).copy(field.data(), kFieldLength);
  return MaskControlBytes(field);
}

void ShowHalting(Console& console) {
  WriteText(console, "CALLERS.LOG not Found!!");
  EndLine(console);
  WriteText(console, "Callsums Halting!!!,\a");
  EndLine(console);
}

// Reads on from the first line to the first call line; empty when none is found.
Status FindFirstCallLine(TextReader& reader, std::string_view first_line, std::string& call_line) {
  char text[kLogLineCapacity];
  size_t length = first_line.size();
  first_line.copy(text, length);
  for (;;) {
    if (IsCallLine({text, length})) {
      call_line.assign(text, length);
      return Success();
    }
    bool at_end = false;
    if (Status status = AtTextEnd(reader, at_end); !status.Ok() || at_end) return status;
    if (Status status = ReadBoundedLine(reader, text, kLogLineCapacity, length); !status.Ok()) {
      return status;
    }
  }
}

// Reads what the stamp needs: the old log's struct stat and its first call line.
// Leaves the reader closed. Sets `stamped` when the log needs no stamp.
Status LookAtLog(FileSystem& files, TextReader& reader, Console& console, bool& stamped,
                 struct stat& st, std::string& call_line) {
  char first[kLogLineCapacity];
  size_t length = 0;
  Status status = ReadBoundedLine(reader, first, kLogLineCapacity, length);
  stamped = status.Ok() && HoldsStampMarker({first, length});
  if (status.Ok() && !stamped) {
    WriteText(console, "Writing Date in Callers.log, One Moment.......");
    EndLine(console);
    if (const int result = files.StatOpen(reader.Fd, &st); result < 0) {
      status = FailureFromOs(-result, kSiteStampFacts);
    } else {
      status = FindFirstCallLine(reader, {first, length}, call_line);
    }
  }
  const Status closed = CloseTextReader(reader);
  return status.Ok() ? closed : status;
}

// The file's own name, for the screen.
std::string_view BaseName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Clears what a cut rewrite left, and says what it did with a kept backup,
// on the screen and in `said`.
Status FollowUpLeftovers(FileSystem& files, Console& console, const LogFiles& names,
                         std::string* said) {
  KeptBackup kept = KeptBackup::None;
  const Status status = ClearLeftovers(files, names, kept);
  const std::string backup = MaskControlBytes(std::string(BaseName(names.Backup)));
  const std::string log = MaskControlBytes(std::string(BaseName(names.Log)));
  std::string words;
  if (kept == KeptBackup::CarriedOver) {
    words = "Carried over into " + log + " the lines only " + backup + " held; " + backup +
            " deleted.";
  } else if (kept == KeptBackup::NoNote) {
    words = backup + " kept: it may hold lines that " + log +
            " lacks, and which is not known. Compare the two.";
  } else if (!status.Ok()) {
    words = backup + " kept: the lines only it holds could not be carried over.";
  }
  if (!words.empty()) {
    WriteText(console, words);
    EndLine(console);
    if (said != nullptr) *said = words;
  }
  return status;
}

}  // namespace

bool HoldsStampMarker(std::string_view first_line) {
  return first_line.find(kStampMarker) != std::string_view::npos;
}

bool IsCallLine(std::string_view line) { return line.find(kCallWords) != std::string_view::npos; }

std::string BuildStampLine(std::string_view call_line, const CalendarTime& log_time) {
  std::string time_text = MakeTimeText(log_time);
  std::string date_text =
      MakeDateText(static_cast<unsigned>(log_time.Year), static_cast<unsigned>(log_time.Month),
                   static_cast<unsigned>(log_time.Day));
  if (const size_t at = call_line.find(kCallWords); at != std::string_view::npos) {
    time_text = FieldAt(call_line, at + kCallTimeOffset);
    date_text = FieldAt(call_line, at + kCallDateOffset);
  }
  std::string line = ">>> This callers log was started at ";
  line += time_text;
  line += " on ";
  line += date_text;
  line += ". <<< *CALLSUMS* ";
  line += kVersionText;
  return line;
}

namespace {

// StampLog on the log open in `reader`, its files in `names`.
Status StampOpenLog(FileSystem& files, Console& console, LogFiles& names, TextReader& reader,
                    LogSwap* swap, std::string* stamp_written, std::string* leftovers_said,
                    bool* copy_begun) {
  bool stamped = false;
  struct stat st {};
  std::string call_line;
  if (Status status = LookAtLog(files, reader, console, stamped, st, call_line);
      !status.Ok() || stamped) {
    return stamped ? FollowUpLeftovers(files, console, names, leftovers_said) : status;
  }
  if (Status status = CheckLogMayBeRewritten(files, names, st); !status.Ok()) {
    return status;
  }
  const std::string stamp_line = BuildStampLine(call_line, LocalTimeOf(st.st_mtim));
  // A temporary file left by a cut rewrite never holds the only copy of a
  // line: until the rename the old log is whole, and after it the name is gone.
  (void)files.RemoveAt(names.FolderFd, names.TemporaryName.c_str());

  // A break that came earlier ends the run before any file is touched. One
  // that comes during the rewrite ends it in its own way, the old log whole
  // or the new one in place (StoppedStatus), before the break path runs.
  StopNowIfPending();
  HoldBreak();
  if (copy_begun != nullptr) *copy_begun = true;
  WriteText(console, stamp_line);
  EndLine(console);
  const Status rewritten =
      swap == nullptr
          ? RewriteLog(files, console, names, stamp_line, st)
          : RewriteLogBesideSwap(files, console, names, stamp_line, st, *swap);
  ReleaseBreak();
  const bool in_place = rewritten.Ok() || (swap != nullptr && NewLogInPlace(*swap));
  if (in_place && stamp_written != nullptr) *stamp_written = stamp_line;
  if (!rewritten.Ok()) return rewritten;
  EndLine(console);
  WriteText(console, "Done!");
  EndLine(console);
  return Success();
}

}  // namespace

Status StampLog(FileSystem& files, Console& console, const char* log_path, bool& missing,
                LogSwap* swap, Status* open_failure, std::string* stamp_written,
                std::string* leftovers_said, bool* copy_begun) {
  missing = false;
  LogFiles names;
  int fd = -1;
  // Walked to and opened once, every later step on it by name in its folder.
  if (Status status = OpenLogFiles(files, log_path, names, fd); !status.Ok()) return status;
  if (fd < 0) {
    if (open_failure != nullptr) *open_failure = FailureForPath(-fd, log_path, kSiteStampLook);
    CloseLogFolder(files, names);
    ShowHalting(console);
    missing = true;
    return Success();
  }
  TextReader reader;
  AdoptTextReader(files, fd, kSiteStampLook, reader);
  const Status status =
      StampOpenLog(files, console, names, reader, swap, stamp_written, leftovers_said, copy_begun);
  // A swap that runs on holds the folder until FinishLogSwap.
  if (swap == nullptr || swap->Log == nullptr) CloseLogFolder(files, names);
  return status;
}
