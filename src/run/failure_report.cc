/*
 * Prints the site as two hex halves, upper 16 bits first, after the zero-padded decimal error
 * number.
 */
#include "run/failure_report.h"

#include <cstdio>

std::string FormatFailureReport(const Status& failure) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", failure.ErrorNumber,
                static_cast<unsigned>(failure.Site >> 16), static_cast<unsigned>(failure.Site & 0xFFFF));
  return line;
}
