#pragma once

#include <string>

#include "log/period.h"
#include "log/count/tally.h"

/// The inputs behind each pair of expected bulletins in tests/data/bulletins:
/// `plain_<Data>.txt` and `ansi_<Data>.txt`.
struct BulletinCase {
  const char* Data;
  std::string BbsName;
  ReportPeriod Period;
  Tally Counts;
};

/// The end date that the data files' <END> stands for in these cases.
constexpr char kCaseEndDate[] = "06-15-96";

/// The four cases: all figures 0 with a name of odd length; an empty name
/// with a different figure in every field; a name of even length with
/// figures of five and more digits; a 50-character name with short dates.
const BulletinCase* BulletinCases();
constexpr int kBulletinCaseCount = 4;
