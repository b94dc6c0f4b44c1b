#pragma once

#include <string>

#include "web/run_statistics.h"

/// The run's figures as one JSON object in UTF-8 (RFC 8259), LF ended, as
/// docs/callsums-statistics.schema.json describes it.
std::string RenderStatisticsJson(const RunStatistics& statistics);

/// A local time and its offset in ISO 8601: "1996-03-14T23:05:09+01:00".
std::string IsoDateTime(const CalendarTime& local, int utc_offset_seconds);
