"""Checks the web page and the JSON of real runs. Usage:
  web_checks.py formats  CALLSUMS SOURCE_DIR COLOUR_PAGES  HTML checkers, JSON Schema, figures
  web_checks.py browser  CALLSUMS SOURCE_DIR COLOUR_PAGES  the page in headless Chromium
  web_checks.py years    CALLSUMS SOURCE_DIR COLOUR_PAGES  a board of two years, in Chromium
  web_checks.py contrast CALLSUMS SOURCE_DIR COLOUR_PAGES  every text of pages in each of the
                                                           16 colours, in Chromium
The first two lay a board whose calls span some weeks and whose name is
hostile, run callsums --html --json on it, and compare what the files show
with the plain bulletin of the same run and with a count of the log made here.
Exits 77 (skipped) when a tool it needs is missing, 1 on a failure.
"""
import colorsys
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_in_browser  # noqa: E402
import weeks_board  # noqa: E402
import years_board  # noqa: E402

# WCAG 2 AA for text.
LEAST_CONTRAST = 4.5
# The chart's labels at 360 pixels and wider.
LEAST_CHART_TEXT_PIXELS = 11
# Widths of phones, tablets and desktops where the charts' text is measured
# too, beside 360 and 1024.
CHART_TEXT_WIDTHS = (480, 641, 700)

# Markup, quotes, control bytes (NUL, BEL, TAB, FF, ESC, DEL; CR and LF end the line) and a code page 437 letter.
HOSTILE_NAME = b"<script>alert(1)</script>&\"'\x00\x01\x07\x09\x0c\x1b[5m\x7f\x82"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def skip(why):
    print(why + ": skipped")
    sys.exit(77)


def shown_name():
    # Each byte as the glyph that the board's screen shows for it.
    return "".join(" " if b == 0 else glyph(b) for b in HOSTILE_NAME)


def glyph(byte):
    low = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    if byte < 32:
        return low[byte]
    if byte == 127:
        return "⌂"
    return bytes([byte]).decode("cp437")


def run_board(callsums, folder, make_board=lambda folder: weeks_board.make_board(folder, HOSTILE_NAME)):
    make_board(folder)
    result = subprocess.run([callsums, "--html", "page.html", "--json", "stats.json"], cwd=folder,
                            stdin=subprocess.DEVNULL, capture_output=True)
    check(result.returncode == 0, "callsums exited with %d: %r" % (result.returncode,
                                                                     result.stderr[-400:]))
    return result


def plain_rows(folder):
    """The 14 rows of the plain bulletin: [left label, left figure, right label, right figure]."""
    with open(os.path.join(folder, "stats.txt"), "rb") as f:
        lines = f.read().decode("cp437").split("\r\n")
    rows = []
    for index, line in enumerate(lines[5:19]):
        left = line[6:31]
        if index == 13:
            # The frame's corner stands where the other rows have a blank.
            left = " " + left[1:]
        rows.append([left, int(line[31:35]), line[44:67], int(line[67:71])])
    return rows


def rgb_of(css):
    return [int(v) for v in re.findall(r"\d+", css)[:3]]


def hue_of(css):
    """The hue in degrees, or None for a grey."""
    r, g, b = (v / 255 for v in rgb_of(css))
    h, _, s = colorsys.rgb_to_hls(r, g, b)
    return None if s == 0 else h * 360


def lightness_of(css):
    return colorsys.rgb_to_hls(*(v / 255 for v in rgb_of(css)))[1]


def contrast(a, b):
    def luminance(css):
        linear = [v / 255 / 12.92 if v / 255 <= 0.03928 else ((v / 255 + 0.055) / 1.055) ** 2.4
                  for v in rgb_of(css)]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def same_hue_readable(shown, ansi):
    """Whether the page's colour is the ANSI one's hue, no darker, readable on black."""
    hues = hue_of(shown), hue_of(ansi)
    return ((hues[0] is None) == (hues[1] is None)
            and (hues[0] is None or abs(hues[0] - hues[1]) < 1.0)
            and lightness_of(shown) >= lightness_of(ansi) - 1e-9
            and contrast(shown, "rgb(0, 0, 0)") >= LEAST_CONTRAST)


def check_texts(page, at):
    """Every text of the page reads against what is behind it."""
    faint = ["%s %r: %s on %s, %.2f" % (t["tag"], t["text"], t["colour"], t["background"],
                                        t["contrast"])
             for t in page["texts"] if t["contrast"] < LEAST_CONTRAST]
    check(page["texts"] and faint == [], "texts below %.1f:1%s: %s" % (LEAST_CONTRAST, at, faint[:6]))


def ansi_label_colours(folder):
    """The 28 label colours of the ANSI bulletin, as CSS rgb() in writing order."""
    normal = ["170, 0, 0", "0, 170, 0", "170, 85, 0", "0, 0, 170", "170, 0, 170", "0, 170, 170",
              "170, 170, 170"]
    bright = ["255, 85, 85", "85, 255, 85", "255, 255, 85", "85, 85, 255", "255, 85, 255",
              "85, 255, 255", "255, 255, 255"]
    with open(os.path.join(folder, "stats.ans"), "rb") as f:
        lines = f.read().split(b"\r\n")[5:19]
    colours = []
    for line in lines:
        # The frame's edge colour, the two labels', the edge's again.
        found = re.findall(rb"\x1b\[([01]);3([1-7])m", line)
        check(len(found) == 4, "a row of the ANSI bulletin: %r" % line)
        for intensity, colour in found[1:3]:
            table = bright if intensity == b"1" else normal
            colours.append("rgb(%s)" % table[int(colour) - 1])
    return colours


def counted_series(folder):
    """Calls by day and hour counted here, independently of the program."""
    by_day, by_hour, undated = {}, [0] * 24, 0
    with open(os.path.join(folder, "callers.log"), "rb") as f:
        for line in f.read().split(b"\r\n"):
            at = line[:255].find(b"called at")
            if at < 0:
                continue
            text = line[:255].decode("latin-1")
            time, date = text[at + 10:at + 18], text[at + 22:at + 30]
            try:
                hour = datetime.datetime.strptime(time, "%H:%M:%S").hour
                year = int(date[6:8])
                day = datetime.date(1900 + year if year >= 80 else 2000 + year, int(date[0:2]),
                                    int(date[3:5]))
                if not re.fullmatch(r"\d\d:\d\d:\d\d", time) or not re.fullmatch(
                        r"\d\d-\d\d-\d\d", date):
                    raise ValueError
            except ValueError:
                undated += 1
                continue
            by_day[day.isoformat()] = by_day.get(day.isoformat(), 0) + 1
            by_hour[hour] += 1
    days = sorted(by_day)
    first = datetime.date.fromisoformat(days[0])
    last = datetime.date.fromisoformat(days[-1])
    every_day = {}
    while first <= last:
        every_day[first.isoformat()] = by_day.get(first.isoformat(), 0)
        first += datetime.timedelta(days=1)
    return every_day, by_hour, undated


def check_schema(jsonschema, schema, figures):
    """The real output meets the schema, as does a document of a later
    version with new keys where docs/web.md says they may come; an
    impossible date fails under a format checker."""
    jsonschema.Draft202012Validator.check_schema(schema)
    check(re.fullmatch(r"urn:callsums:statistics:\d+", schema.get("$id", "")) is not None,
          "the schema carries no version in its $id")
    validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())
    later = json.loads(json.dumps(figures))
    later["calls_by_week"] = {"1996-09-02": 12}
    later["period"]["days"] = 56
    later["figures"]["door_minutes"] = 3
    impossible = json.loads(json.dumps(figures))
    impossible["period"]["start_date"] = "2026-02-30"
    impossible_day = json.loads(json.dumps(figures))
    impossible_day["calls_by_day"]["1996-02-30"] = 1
    for name, document, valid in (("the real output", figures, True),
                                  ("a document with new keys", later, True),
                                  ("a start_date of 2026-02-30", impossible, False),
                                  ("a day 1996-02-30 in calls_by_day", impossible_day, False)):
        errors = [error.message for error in validator.iter_errors(document)]
        check((errors == []) == valid, "%s: %s by the schema %r" %
              (name, "refused" if valid else "taken", errors[:3]))


def check_formats(callsums, source, folder):
    for tool in ("tidy",):
        if shutil.which(tool) is None:
            skip(tool + " not found")
    try:
        import html5lib
        import jsonschema
    except ImportError as missing:
        skip(str(missing))
    run_board(callsums, folder)
    page = os.path.join(folder, "page.html")
    tidy = subprocess.run(["tidy", "-errors", "-quiet", page], capture_output=True, text=True)
    check(tidy.returncode == 0, "tidy finds faults in the page: " + tidy.stderr)
    try:
        with open(page, "rb") as f:
            html5lib.HTMLParser(strict=True).parse(f.read())
    except Exception as error:  # html5lib's parse error
        check(False, "html5lib finds a parse error: %s" % error)
    with open(os.path.join(source, "docs", "callsums-statistics.schema.json")) as f:
        schema = json.load(f)
    with open(os.path.join(folder, "stats.json"), "rb") as f:
        raw = f.read()
    figures = json.loads(raw.decode("utf-8"))
    check_schema(jsonschema, schema, figures)
    check(figures["bbs_name"] == shown_name(), "bbs_name %r" % figures["bbs_name"])
    rows = plain_rows(folder)
    values = list(figures["figures"].values())
    check(values == [v for row in rows for v in (row[1], row[3])],
          "the JSON's figures are not the plain bulletin's")
    by_day, by_hour, undated = counted_series(folder)
    check(figures["calls_by_day"] == by_day, "calls_by_day differ from the log's")
    check(list(figures["calls_by_day"]) == list(by_day), "calls_by_day out of order")
    check(figures["calls_by_hour"] == by_hour, "calls_by_hour differ from the log's")
    check(figures["undated_calls"] == undated, "undated_calls differ from the log's")
    check(figures["period"]["start"] == "09-02-96" and figures["period"]["start_date"] ==
          "1996-09-02", "the period's start")
    with open(os.path.join(folder, "callers.log"), "rb") as f:
        check(figures["lines_read"] == f.read().count(b"\r\n"), "lines_read")


def check_browser(callsums, source, folder):
    need_chromium()
    run_board(callsums, folder)
    rows = plain_rows(folder)
    by_day, by_hour, undated = counted_series(folder)
    sizes = [(1024, 768), (360, 740)]
    pages = page_in_browser.show_at_sizes(os.path.join(folder, "page.html"),
                                          sizes + [(width, 740) for width in CHART_TEXT_WIDTHS])
    check_chart_text(pages, [width for width, _ in sizes] + list(CHART_TEXT_WIDTHS))
    for (width, height), page in zip(sizes, pages):
        at = " at %dx%d" % (width, height)
        check(page["requests"] == [], "the page asked for " + repr(page["requests"]) + at)
        check(page["errors"] == [], "the page logged errors: " + repr(page["errors"]) + at)
        check(page["scripts"] == 0 and page["elementsNamedScript"] == 0, "a script element" + at)
        check(page["heading"] == " -= " + shown_name() + " =- ", "heading %r" % page["heading"])
        check(page["headingElements"] == 1, "the name became markup in the heading" + at)
        check(page["title"].startswith(shown_name()), "title %r" % page["title"])
        check(page["scrollWidth"] <= page["clientWidth"], "the page is wider than the window" + at)
        check(page["cut"] == [], "cut off at the window's edge: %r" % page["cut"][:5] + at)
        dom_rows = [[cell["text"] if cell["tag"] == "TH" else int(cell["text"]) for cell in row]
                    for row in page["rows"]]
        # The page spells the ANSI bulletin's "Logged On."; the plain one has "Logged on.".
        check([[c.lower() if isinstance(c, str) else c for c in row] for row in dom_rows] ==
              [[c.lower() if isinstance(c, str) else c for c in row] for row in rows],
              "the page's table is not the plain bulletin's" + at)
        label_colours = [cell["colour"] for row in page["rows"] for cell in row
                         if cell["tag"] == "TH"]
        figure_colours = [cell["colour"] for row in page["rows"] for cell in row
                          if cell["tag"] == "TD"]
        ansi = ansi_label_colours(folder)
        check(len(label_colours) == 28 and figure_colours == label_colours
              and all(same_hue_readable(shown, drawn) for shown, drawn in zip(label_colours, ansi)),
              "the labels are not in the ANSI bulletin's hues, readable: %r for %r%s"
              % (label_colours, ansi, at))
        check(len(set(page["labelStarts"])) == 1,
              "the left labels start at %r%s" % (page["labelStarts"], at))
        check_texts(page, at)
        check(all(cell["tag"] in ("TH", "TD") for row in page["rows"] for cell in row)
              and len(page["rows"]) == 14, "the table's cells" + at)
        check(page["times"][0] == ["1996-09-02", "09-02-96"], "the period's start %r" %
              page["times"])
        charted = sum(by_hour)
        check(page["counts"] == "Total Calls (%d) counts the connections at the six speeds of the "
              "rows below it, while the charts by day and by hour count every call of the log "
              "that has a valid time and date (%d calls)." % (rows[0][1], charted)
              and rows[0][1] == sum(rows[band][1] for band in range(1, 7)) and charted != rows[0][1],
              "the sentence on what the figures count: %r" % page["counts"])
        charts = {chart["heading"]: chart for chart in page["charts"]}
        check(list(charts) == ["Calls in the last 30 days, to 1996-10-27", "Calls by day",
                               "Calls by hour of the day", "Connections by speed band (bps)"],
              "the charts %r%s" % (list(charts), at))
        last_days = charts.get("Calls in the last 30 days, to 1996-10-27")
        check(last_days is not None and last_days["figures"] ==
              [[d, n] for d, n in list(by_day.items())[-30:]] and last_days["heads"] ==
              ["Day", "Calls"], "the chart of the last 30 days" + at)
        day_chart = charts.get("Calls by day")
        check(day_chart is not None and day_chart["figures"] == [[d, n] for d, n in by_day.items()]
              and day_chart["bars"] == len(by_day), "the chart by day" + at)
        check(page["details"] == [{"open": False, "summary": "Calls of each of the %d days"
                                   % len(by_day), "rows": len(by_day)}],
              "the long table folded: %r%s" % (page["details"], at))
        hour_chart = charts.get("Calls by hour of the day")
        check(hour_chart is not None and [n for _, n in hour_chart["figures"]] == by_hour
              and hour_chart["bars"] == 24 and hour_chart["heads"] == ["Hour", "Calls"],
              "the chart by hour" + at)
        speed_chart = charts.get("Connections by speed band (bps)")
        check(speed_chart is not None and [n for _, n in speed_chart["figures"]] ==
              [rows[band][1] for band in range(1, 7)] and speed_chart["heads"] ==
              ["Band", "Connections"], "the chart by speed band" + at)
        check(page["note"].startswith("Undated calls: %d " % undated), "undated %r" % page["note"])


def check_chart_text(pages, widths):
    """The charts' text is drawn at 11 pixels or more at every width of a
    phone, a tablet or a desktop, and nothing is wider than the window."""
    for width, shown in zip(widths, pages):
        smallest = min(shown["chartTextPixels"])
        check(smallest >= LEAST_CHART_TEXT_PIXELS,
              "chart text at %.1f pixels at %d wide" % (smallest, width))
        check(shown["scrollWidth"] <= shown["clientWidth"] and shown["cut"] == [],
              "the page is wider than the window or cut at %d wide" % width)


def need_chromium():
    chromium = os.environ.get("CALLSUMS_CHROMIUM", "/usr/bin/chromium")
    if not os.access(chromium, os.X_OK):
        skip(chromium + " not found")


def check_years(callsums, source, folder):
    """A board of two years: the page shows each of the last 30 days and the
    last 12 months as text, and the years; the JSON keeps every day."""
    need_chromium()
    run_board(callsums, folder, years_board.make_board)
    by_day, _, _ = counted_series(folder)
    with open(os.path.join(folder, "stats.json"), "rb") as f:
        figures = json.loads(f.read().decode("utf-8"))
    check(figures["calls_by_day"] == by_day and len(by_day) == 720,
          "the JSON's calls_by_day are not every day of the log")
    last = datetime.date.fromisoformat(list(by_day)[-1])
    check(last == years_board.LAST, "the log's last dated call %s" % last)
    days = [(last - datetime.timedelta(days=n)).isoformat() for n in range(29, -1, -1)]
    month_numbers = [last.year * 12 + last.month - 1 - n for n in range(11, -1, -1)]
    months = ["%04d-%02d" % (m // 12, m % 12 + 1) for m in month_numbers]
    month_calls = [sum(n for d, n in by_day.items() if d.startswith(m)) for m in months]
    sizes = [(1024, 768), (360, 740)]
    widths = (641, 700)
    pages = page_in_browser.show_at_sizes(os.path.join(folder, "page.html"),
                                          sizes + [(width, 740) for width in widths])
    check_chart_text(pages, [width for width, _ in sizes] + list(widths))
    for (width, height), page in zip(sizes, pages):
        at = " at %dx%d" % (width, height)
        shown = page["shownText"]
        unseen = [d for d in days + months if d not in shown]
        check(unseen == [], "not shown as text%s: %r" % (at, unseen))
        charts = {chart["heading"]: chart for chart in page["charts"]}
        check(list(charts) == ["Calls in the last 30 days, to 1996-12-20",
                               "Calls in the last 12 months, to 1996-12", "Calls by year",
                               "Calls by hour of the day", "Connections by speed band (bps)"],
              "the charts %r%s" % (list(charts), at))
        check(charts.get("Calls in the last 30 days, to 1996-12-20", {}).get("figures") ==
              [[d, by_day[d]] for d in days], "the last 30 days" + at)
        check(charts.get("Calls in the last 12 months, to 1996-12", {}).get("figures") ==
              [list(pair) for pair in zip(months, month_calls)], "the last 12 months" + at)
        years = [[y, sum(n for d, n in by_day.items() if d.startswith(y))] for y in ("1995", "1996")]
        check(charts.get("Calls by year", {}).get("figures") == years, "the years" + at)
        check(page["scrollWidth"] <= page["clientWidth"] and page["cut"] == [],
              "the page is wider than the window or cut" + at)
        check_texts(page, at)


def check_contrast(callsums, source, folder, colour_pages):
    """Pages whose labels are all in one of the 16 colours, each in Chromium:
    every text reads against what is behind it."""
    need_chromium()
    os.makedirs(folder)
    subprocess.run([colour_pages, folder], check=True)
    pages = [os.path.join(folder, "colour-%02d.html" % colour) for colour in range(16)]
    for colour, page in enumerate(page_in_browser.show_pages(pages, 1024, 768)):
        at = " in colour %d" % colour
        check_texts(page, at)
        labels = {cell["colour"] for row in page["rows"] for cell in row}
        check(len(labels) == 1, "the labels of one colour show %r%s" % (labels, at))
        check(len(page["charts"]) == 5, "a page of every chart" + at)


def main():
    what, callsums, source = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    colour_pages = os.path.abspath(sys.argv[4])
    with tempfile.TemporaryDirectory(prefix="callsums-web-") as folder:
        board = os.path.join(folder, "board")
        if what == "contrast":
            check_contrast(callsums, source, board, colour_pages)
        else:
            {"formats": check_formats, "browser": check_browser,
             "years": check_years}[what](callsums, source, board)
    if failures:
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
