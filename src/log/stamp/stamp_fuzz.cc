// libFuzzer target: BuildStampLine against the StampLine's layout.
// The input's first seven bytes give the log's last-modified time (year as
// two bytes from 1900 on, then month, day, hour, minute, second, each taken
// into its range); the rest is the call line.
// Build with -DCALLSUMS_FUZZ=ON and clang; run as
//   build-fuzz/stamp_fuzz -dict=fuzz/stamp.dict fuzz/corpus/stamp

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "log/stamp/stamp.h"

namespace {

constexpr size_t kHeaderSize = 7;
constexpr std::string_view kHead = ">>> This callers log was started at ";
constexpr std::string_view kMiddle = " on ";
constexpr std::string_view kFoot = ". <<< *CALLSUMS* v2.6 ";
// 0-based places of the StampLine's fields (characters 37 to 44 and 49 to 56).
constexpr size_t kTimeAt = 36;
constexpr size_t kDateAt = 48;

void Check(bool holds, const char* what, std::string_view line) {
  if (holds) return;
  fprintf(stderr, "stamp line: %s: \"%.*s\"\n", what, static_cast<int>(line.size()), line.data());
  abort();
}

std::string TwoDigits(int value) {
  char text[3];
  snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// The 8 bytes of `line` from `offset`, blanks where it has ended, "?" for a
// control byte.
std::string BytesAt(std::string_view line, size_t offset) {
  std::string field;
  for (size_t i = offset; i < offset + 8; ++i) {
    const unsigned char byte = i < line.size() ? static_cast<unsigned char>(line[i]) : ' ';
    field += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
  }
  return field;
}

// Where the first "called at" starts, or the line's length when none does.
size_t FirstCallWords(std::string_view line) {
  constexpr std::string_view kWords = "called at";
  for (size_t at = 0; at + kWords.size() <= line.size(); ++at) {
    if (line.substr(at, kWords.size()) == kWords) return at;
  }
  return line.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return 0;
  CalendarTime log_time;
  log_time.Year = 1900 + (data[0] << 8 | data[1]);
  log_time.Month = 1 + data[2] % 12;
  log_time.Day = 1 + data[3] % 31;
  log_time.Hour = data[4] % 24;
  log_time.Minute = data[5] % 60;
  log_time.Second = data[6] % 60;
  const std::string_view call_line(reinterpret_cast<const char*>(data) + kHeaderSize,
                                   size - kHeaderSize);

  const std::string line = BuildStampLine(call_line, log_time);
  Check(line.size() == 78, "not 78 bytes", line);
  Check(line.substr(0, kHead.size()) == kHead, "wrong beginning", line);
  Check(line.substr(kTimeAt + 8, kMiddle.size()) == kMiddle, "wrong \" on \"", line);
  Check(line.substr(kDateAt + 8) == kFoot, "wrong end", line);

  std::string time_text = TwoDigits(log_time.Hour) + ":" + TwoDigits(log_time.Minute) + ":" +
                          TwoDigits(log_time.Second);
  std::string date_text =
      TwoDigits(log_time.Month) + "-" + TwoDigits(log_time.Day) + "-" + TwoDigits(log_time.Year);
  if (const size_t at = FirstCallWords(call_line); at < call_line.size()) {
    time_text = BytesAt(call_line, at + 10);
    date_text = BytesAt(call_line, at + 22);
  }
  Check(line.substr(kTimeAt, 8) == time_text, "wrong time", line);
  Check(line.substr(kDateAt, 8) == date_text, "wrong date", line);
  return 0;
}
