// A name from callsums.cfg on the web page: its glyphs, and never markup.
#include "web/web_text.h"

#include <gtest/gtest.h>

#include <memory>

#include "web/web_page.h"

namespace {

// An ampersand is escaped even where it already begins a reference, so "&amp;" comes out as
// "&amp;amp;" and the reader sees what was written. The case with control bytes gives its length,
// 6, because a string_view made from the bare literal would end at the leading NUL, which itself
// shows as a blank.
TEST(HtmlTextOfCp437, MakesEveryByteAGlyphOrACharacterReference) {
  const struct {
    std::string_view Bytes;
    const char* Html;
  } cases[] = {
      {"Plain BBS", "Plain BBS"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"&amp; \"q\" 'a'", "&amp;amp; &quot;q&quot; &#39;a&#39;"},
      {std::string_view("\x00\x01\x07\x0A\x1B\x7F", 6),
       " \xE2\x98\xBA\xE2\x80\xA2\xE2\x97\x99\xE2\x86\x90\xE2\x8C\x82"},
      {"Caf\x82 \xC9\xCD\xBB", "Caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlTextOfCp437(c.Bytes), c.Html) << c.Html;
}

TEST(WebPage, ShowsAHostileNameAndPeriodAsTextOnly) {
  const ReportPeriod period{"<b>", "02-01-95"};
  Tally counts;
  auto series = std::make_unique<CallSeries>();
  LabelColours colours;
  for (std::string& colour : colours) colour = "\x1B[0;34m";
  RunStatistics statistics;
  // Unescaped, this name would close the title element and start a script. The page has no script
  // of its own, so a single "<script" anywhere in it means that the name got through.
  statistics.BbsName = "</title><script>alert(1)</script>&\"'\x1B";
  statistics.Period = &period;
  statistics.Counts = &counts;
  statistics.Series = series.get();
  statistics.Colours = &colours;
  const std::string page = RenderWebPage(statistics);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  const std::string shown = "&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&#39;\xE2\x86\x90";
  EXPECT_NE(page.find("<title>" + shown + " - caller statistics</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1><span> -= " + shown + " =- </span></h1>"), std::string::npos);
  // Only a valid date gets its ISO form.
  EXPECT_NE(page.find("from &lt;b&gt; to <time datetime=\"1995-02-01\">02-01-95</time>"),
            std::string::npos);
  // The labels' dark blue sequence must appear as the lighter shade that the page shows, not as
  // the PC's #0000aa.
  EXPECT_NE(page.find("style=\"color:#6666ff\""), std::string::npos);
}

}  // namespace
