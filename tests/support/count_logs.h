#pragma once

// Logs for the count's tests, the count of one through the real function,
// and the plain reference it is held to.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "log/count/call_series.h"
#include "log/count/log_count.h"
#include "log/count/tally.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// A call line, its time and date valid or not.
std::string CallText(std::mt19937& random);

/// Lines of every kind the reading rules know: keywords anywhere (past the
/// 80th byte too), calls (past the 255th byte too), CR LF, a CR alone, an
/// LF alone, LF CR, CR CR LF, empty lines, and now and then a line longer
/// than a piece or a read.
std::string MixedLog(unsigned seed, size_t size);

struct CountedLog {
  const char* Name;
  std::string Bytes;
};

/// The awkward logs: a byte 26 inside, at a line start and inside a call
/// line, a line longer than a piece, no line end at all, and more.
std::vector<CountedLog> AwkwardLogs();

/// The awkward places of `log`: right after CR, LF, CR LF and LF CR,
/// between CR and its LF, on a byte 26, inside a long line, past the end.
std::vector<uint64_t> AwkwardPlaces(const std::string& log, std::mt19937& random);

struct Counted {
  Tally Figures;
  std::unique_ptr<CallSeries> Series = std::make_unique<CallSeries>();
  Status Result;
  bool Stopped = false;
};

/// The count of the file at `path`, its reads failing at site 77.
Counted CountWith(FileSystem& files, const std::string& path, const CountSetup& setup,
                  ShowProgress show = nullptr, void* context = nullptr);

struct Expected {
  Tally Figures;
  std::unique_ptr<CallSeries> Series = std::make_unique<CallSeries>();
};

/// The table walk's figures and the line-by-line calls of `log`.
Expected ReferenceOf(const std::string& log);

/// Asserts that `counted` is whole and gives `expected`.
void ExpectCounted(const Counted& counted, const Expected& expected, const std::string& how);

std::string Described(const CountSetup& setup, int round);
