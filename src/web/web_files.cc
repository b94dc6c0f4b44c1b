/*
 * Renders a run's statistics as a web page or as JSON and passes the text to WriteBulletin with
 * the matching sites and progress words. The Status comes back to the caller unchanged.
 */
#include "web/web_files.h"

#include "bulletin/bulletin_file.h"
#include "web/statistics_json.h"
#include "web/web_page.h"
#include "web/web_sites.h"

Status WriteWebPage(FileSystem& files, Console& console, std::string_view path, int status_row,
                    const RunStatistics& statistics) {
  return WriteBulletin(files, console, path, kWebPageSites, status_row,
                       "Writing Web Page...........", RenderWebPage(statistics));
}

Status WriteStatisticsJson(FileSystem& files, Console& console, std::string_view path,
                           int status_row, const RunStatistics& statistics) {
  // The JSON is complete before WriteBulletin starts, since arguments are evaluated first.
  return WriteBulletin(files, console, path, kJsonSites, status_row,
                       "Writing JSON Figures.......", RenderStatisticsJson(statistics));
}
