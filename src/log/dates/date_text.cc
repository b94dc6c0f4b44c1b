/*
 * Builds fixed-width date and time texts digit by digit, and replaces control bytes in text taken
 * from elsewhere.
 */
#include "log/dates/date_text.h"

namespace {

void AppendTwoDigits(std::string& text, unsigned value) {
  // Keeps the last two digits only: 123 gives "23".
  text += static_cast<char>('0' + value / 10 % 10);
  text += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string MakeDateText(unsigned year, unsigned month, unsigned day) {
  std::string text;
  AppendTwoDigits(text, month);
  text += '-';
  AppendTwoDigits(text, day);
  text += '-';
  AppendTwoDigits(text, year % 100);
  return text;
}

std::string MakeTimeText(const CalendarTime& time) {
  std::string text;
  AppendTwoDigits(text, static_cast<unsigned>(time.Hour));
  text += ':';
  AppendTwoDigits(text, static_cast<unsigned>(time.Minute));
  text += ':';
  AppendTwoDigits(text, static_cast<unsigned>(time.Second));
  return text;
}

std::string MaskControlBytes(std::string_view text) {
  std::string masked(text);
  for (char& c : masked) {
    // Where char is signed, bytes from 128 up are negative; without the cast they would pass as
    // control bytes.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return masked;
}
