// The JSON of a run, byte for byte, and the escaping and times it is made of.
#include "web/statistics_json.h"

#include <gtest/gtest.h>

#include "web/web_text.h"

namespace {

// Compares the whole text, so a change in key order, spacing or commas fails here. Figures left
// unset must appear as 0.
TEST(StatisticsJson, HoldsTheRunTheFiguresAndBothSeriesInOrder) {
  const ReportPeriod period{"1-5-95\"", "02-01-95"};  // a start that is no valid date
  Tally counts;
  counts.TotalCalls = 3;
  counts.SysopComments = 1;
  // The last figure in writing order, which must be followed by no comma.
  counts.InactivityLogoffs = 12345;
  counts.LinesRead = 40;
  CallSeries series;
  // Two dated days with one between them: 31 January must still appear, with 0.
  series.ByDay[SeriesDayOf({1995, 1, 30})] = 2;
  series.ByDay[SeriesDayOf({1995, 2, 1})] = 1;
  // The first and last hours are filled, to show that the array runs from hour 0 to hour 23.
  series.ByHour[0] = 1;
  series.ByHour[23] = 2;
  series.Undated = 4;
  LabelColours colours;
  RunStatistics statistics;
  // Byte 0x82 is e acute in code page 437, and the bytes 0x01 and tab are symbols there. They must
  // come out as UTF-8 characters and not as JSON escapes, which shows that the conversion precedes
  // the escaping; the quotes and the backslash are escaped.
  statistics.BbsName = "\"Caf\x82\" \\ \x01\t";
  statistics.Period = &period;
  statistics.Counts = &counts;
  statistics.Series = &series;
  statistics.Colours = &colours;
  statistics.RunTime = CalendarTime{1995, 2, 1, 23, 5, 9, 0};
  // -19800 seconds, written as "-05:30"; the half hour shows that minutes keep their value west of
  // UTC.
  statistics.UtcOffsetSeconds = -(5 * 3600 + 30 * 60);
  EXPECT_EQ(RenderStatisticsJson(statistics),
            "{\n"
            "  \"program\": \"callsums\",\n"
            "  \"version\": \"2.6\",\n"
            "  \"run_time\": \"1995-02-01T23:05:09-05:30\",\n"
            "  \"bbs_name\": \"\\\"Caf\xC3\xA9\\\" \\\\ \xE2\x98\xBA\xE2\x97\x8B\",\n"
            "  \"period\": {\n"
            "    \"start\": \"1-5-95\\\"\",\n"
            "    \"end\": \"02-01-95\",\n"
            "    \"start_date\": null,\n"
            "    \"end_date\": \"1995-02-01\"\n"
            "  },\n"
            "  \"figures\": {\n"
            "    \"total_calls\": 3,\n"
            "    \"sysop_comments\": 1,\n"
            "    \"connects_1200_2400\": 0,\n"
            "    \"chat_requests\": 0,\n"
            "    \"connects_4800_9600\": 0,\n"
            "    \"bulletins_read\": 0,\n"
            "    \"connects_12000_16800\": 0,\n"
            "    \"bad_passwords\": 0,\n"
            "    \"connects_19200_21600\": 0,\n"
            "    \"arq_connections\": 0,\n"
            "    \"connects_24000_26400\": 0,\n"
            "    \"files_downloaded\": 0,\n"
            "    \"connects_28800_33600\": 0,\n"
            "    \"files_uploaded\": 0,\n"
            "    \"new_members\": 0,\n"
            "    \"batch_transfers\": 0,\n"
            "    \"public_messages\": 0,\n"
            "    \"private_messages\": 0,\n"
            "    \"rip_graphics\": 0,\n"
            "    \"ansi_graphics\": 0,\n"
            "    \"doors_run\": 0,\n"
            "    \"sysop_only_uploads\": 0,\n"
            "    \"messages_deleted\": 0,\n"
            "    \"special_messages\": 0,\n"
            "    \"phone_changes\": 0,\n"
            "    \"password_changes\": 0,\n"
            "    \"security_changes\": 0,\n"
            "    \"inactivity_logoffs\": 12345\n"
            "  },\n"
            "  \"lines_read\": 40,\n"
            "  \"calls_by_day\": {\n"
            "    \"1995-01-30\": 2,\n"
            "    \"1995-01-31\": 0,\n"
            "    \"1995-02-01\": 1\n"
            "  },\n"
            "  \"calls_by_hour\": [1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
            "0, 0, 2],\n"
            "  \"undated_calls\": 4\n"
            "}\n");
  // No dated call: an empty object.
  series = CallSeries{};
  // `statistics` holds a pointer to `series`, so the assignment above is enough to render the
  // empty one.
  EXPECT_NE(RenderStatisticsJson(statistics).find("\"calls_by_day\": {},\n"), std::string::npos);
}

TEST(JsonString, EscapesAsRfc8259Asks) {
  const struct {
    std::string_view Text;
    const char* Json;
  } cases[] = {
      {"", "\"\""},
      {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string_view("\x00\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001F\x7F\""},
      {"\xE2\x98\xBA \xC3\xA9", "\"\xE2\x98\xBA \xC3\xA9\""},
  };
  // Text is a string_view with its length given in the control byte row, because a leading zero
  // byte would end a C string at once.
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.Text), c.Json) << c.Json;
}

// The 50 hundredths of the moment must not show in the text.
TEST(IsoDateTime, GivesTheOffsetEitherSideOfUtc) {
  const CalendarTime moment{2026, 12, 26, 8, 9, 7, 50};
  EXPECT_EQ(IsoDateTime(moment, 0), "2026-12-26T08:09:07+00:00");
  EXPECT_EQ(IsoDateTime(moment, 3600), "2026-12-26T08:09:07+01:00");
  // 34200 seconds west: the minus sign stands once, before the hours.
  EXPECT_EQ(IsoDateTime(moment, -(9 * 3600 + 30 * 60)), "2026-12-26T08:09:07-09:30");
  EXPECT_EQ(IsoDateTime(moment, 14 * 3600), "2026-12-26T08:09:07+14:00");
  // An offset with seconds has no ISO form: the same moment is given in UTC.
  EXPECT_EQ(IsoDateTime(moment, 3600 + 30 * 60 + 30), "2026-12-26T06:38:37+00:00");
  // West of UTC the offset is added: 08:09:07 plus 8:09:10 is 16:18:17, on the same day.
  EXPECT_EQ(IsoDateTime(moment, -(8 * 3600 + 9 * 60 + 10)), "2026-12-26T16:18:17+00:00");
}

}  // namespace
