#pragma once

#include <cstdint>

/// The outcome of a file or console operation. ErrorNumber 0 is success; any
/// other value is the number shown in the failure report, and Site names the
/// operation that failed (segment in the high 16 bits, offset in the low 16).
/// OsError is the system's own errno behind a failure, 0 where there is none
/// (a short write, a file that was not open); it only puts the failure in words.
struct Status {
  int ErrorNumber = 0;
  uint32_t Site = 0;
  int OsError = 0;

  bool Ok() const { return ErrorNumber == 0; }
};

inline Status Success() { return {}; }
inline Status Failure(int error_number, uint32_t site) { return {error_number, site}; }

/// Builds a site code from its two halves, as the report prints them.
constexpr uint32_t MakeSite(uint16_t segment, uint16_t offset) {
  return (uint32_t{segment} << 16) | offset;
}
