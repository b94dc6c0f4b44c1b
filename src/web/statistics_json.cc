/*
 * Writes a run's figures as JSON by appending text in a fixed order. The figures come from the
 * Tally through the member pointers of kFigureNames, the days from the span that DatedSpan finds.
 * Texts in code page 437 become UTF-8 first and are then quoted and escaped by JsonString.
 */
#include "web/statistics_json.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "web/figure_names.h"
#include "web/series_bins.h"
#include "web/web_text.h"
#include "version.h"

namespace {

// Turns "v2.6 " into "2.6".
std::string VersionNumber() {
  std::string_view version = kVersionText;
  if (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  while (!version.empty() && version.back() == ' ') version.remove_suffix(1);
  return std::string(version);
}

// An ISO date, or null where the text is no valid date.
std::string IsoDateOrNull(std::string_view date_text) {
  const std::string iso = IsoDateOfDateText(date_text);
  // The quotes are already in the result, as null must stand without them; callers append it
  // unchanged.
  return iso.empty() ? "null" : JsonString(iso);
}

}  // namespace

std::string IsoDateTime(const CalendarTime& local, int utc_offset_seconds) {
  // The remainder is also non-zero for negative offsets: -29350 % 60 is -10.
  if (utc_offset_seconds % 60 != 0) {
    // An offset with seconds (a zone's local mean time) has no ISO form,
    // and rounding it would name another moment: the moment in UTC instead.
    struct tm fields = CalendarFields(local);
    // timegm reads the local fields as if they were UTC, so taking the offset away gives the true
    // moment: 08:09:07 at 5430 seconds east is 06:38:37 UTC.
    const time_t moment = timegm(&fields) - utc_offset_seconds;
    gmtime_r(&moment, &fields);
    // The offset of 0 ends the recursion after one step. struct tm counts years from 1900 and
    // months from 0.
    return IsoDateTime({fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                        fields.tm_min, fields.tm_sec, local.Hundredths},
                       0);
  }
  // The sign is written apart, so hours and minutes are split from the absolute value: -34200
  // gives 570 minutes, "-09:30".
  const int offset_minutes = std::abs(utc_offset_seconds) / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.Year,
                local.Month, local.Day, local.Hour, local.Minute, local.Second,
                utc_offset_seconds < 0 ? '-' : '+', offset_minutes / 60, offset_minutes % 60);
  return text;
}

// Period, Counts and Series must point to live objects; Colours is not used here.
std::string RenderStatisticsJson(const RunStatistics& statistics) {
  const ReportPeriod& period = *statistics.Period;
  const CallSeries& series = *statistics.Series;
  std::string out = "{\n";
  out += "  \"program\": \"callsums\",\n";
  out += "  \"version\": " + JsonString(VersionNumber()) + ",\n";
  out += "  \"run_time\": " +
         JsonString(IsoDateTime(statistics.RunTime, statistics.UtcOffsetSeconds)) + ",\n";
  out += "  \"bbs_name\": " + JsonString(Utf8OfCp437(statistics.BbsName)) + ",\n";
  out += "  \"period\": {\n";
  // The period's own text is kept beside the ISO dates, so it can still be read where start_date
  // or end_date is null.
  out += "    \"start\": " + JsonString(Utf8OfCp437(period.StartDate)) + ",\n";
  out += "    \"end\": " + JsonString(Utf8OfCp437(period.EndDate)) + ",\n";
  out += "    \"start_date\": " + IsoDateOrNull(period.StartDate) + ",\n";
  out += "    \"end_date\": " + IsoDateOrNull(period.EndDate) + "\n";
  out += "  },\n";
  out += "  \"figures\": {\n";
  for (int index = 0; index < kFigureCount; ++index) {
    const FigureName& figure = kFigureNames[index];
    // JSON allows no comma after the last member, hence the test on the index.
    out += "    \"" + std::string(figure.Key) + "\": " +
           std::to_string((*statistics.Counts).*figure.Field) +
           (index + 1 < kFigureCount ? ",\n" : "\n");
  }
  out += "  },\n";
  out += "  \"lines_read\": " + std::to_string(statistics.Counts->LinesRead) + ",\n";
  out += "  \"calls_by_day\": {";
  int first_day = 0;
  int last_day = 0;
  // Days without calls inside the span are written as 0. With no dated call, nothing goes between
  // the braces and they close as "{}".
  if (DatedSpan(series, first_day, last_day)) {
    for (int day = first_day; day <= last_day; ++day) {
      out += day == first_day ? "\n" : ",\n";
      out += "    \"" + IsoDateOfDay(day) + "\": " + std::to_string(series.ByDay[day]);
    }
    out += "\n  ";
  }
  out += "},\n";
  out += "  \"calls_by_hour\": [";
  for (int hour = 0; hour < kHoursOfDay; ++hour) {
    out += (hour == 0 ? "" : ", ") + std::to_string(series.ByHour[hour]);
  }
  out += "],\n";
  out += "  \"undated_calls\": " + std::to_string(series.Undated) + "\n";
  out += "}\n";
  return out;
}
