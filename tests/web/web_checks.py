"""Checks the web page and the JSON of real runs. Usage:
  web_checks.py formats CALLSUMS SOURCE_DIR   HTML checkers, JSON Schema, figures
  web_checks.py browser CALLSUMS SOURCE_DIR   the page in headless Chromium
Each lays a board whose calls span some weeks and whose name is hostile,
runs callsums --html --json on it, and compares what the files show with the
plain bulletin of the same run and with a count of the log made here.
Exits 77 (skipped) when a tool it needs is missing, 1 on a failure.
"""
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import weeks_board  # noqa: E402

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


def run_board(callsums, folder):
    weeks_board.make_board(folder, HOSTILE_NAME)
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
        left_start = 7 if index == 13 else 6
        rows.append([line[left_start:31], int(line[31:35]), line[44:67], int(line[67:71])])
    return rows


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
    try:
        jsonschema.Draft202012Validator.check_schema(schema)
        jsonschema.validate(figures, schema, cls=jsonschema.Draft202012Validator,
                            format_checker=jsonschema.FormatChecker())
    except jsonschema.ValidationError as error:
        check(False, "the JSON does not meet its schema: %s" % error.message)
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
    chromium = os.environ.get("CALLSUMS_CHROMIUM", "/usr/bin/chromium")
    if not os.access(chromium, os.X_OK):
        skip(chromium + " not found")
    run_board(callsums, folder)
    rows = plain_rows(folder)
    by_day, by_hour, undated = counted_series(folder)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_in_browser.py")
    for width, height in ((1024, 768), (360, 740)):
        shown = subprocess.run([sys.executable, script, os.path.join(folder, "page.html"),
                                str(width), str(height)], capture_output=True, timeout=180)
        check(shown.returncode == 0, "the browser failed: %r" % shown.stderr[-600:])
        if shown.returncode != 0:
            continue
        page = json.loads(shown.stdout.decode("utf-8"))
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
        check(len(label_colours) == 28 and label_colours == ansi_label_colours(folder)
              and figure_colours == label_colours,
              "the labels are not in the ANSI bulletin's colours" + at)
        check(all(cell["tag"] in ("TH", "TD") for row in page["rows"] for cell in row)
              and len(page["rows"]) == 14, "the table's cells" + at)
        check(page["times"][0] == ["1996-09-02", "09-02-96"], "the period's start %r" %
              page["times"])
        charts = {chart["heading"]: chart for chart in page["charts"]}
        day_chart = charts.get("Calls by day")
        check(day_chart is not None and day_chart["figures"] == [[d, n] for d, n in by_day.items()]
              and day_chart["bars"] == len(by_day), "the chart by day" + at)
        hour_chart = charts.get("Calls by hour of the day")
        check(hour_chart is not None and [n for _, n in hour_chart["figures"]] == by_hour
              and hour_chart["bars"] == 24, "the chart by hour" + at)
        speed_chart = charts.get("Connections by speed band (bps)")
        check(speed_chart is not None and [n for _, n in speed_chart["figures"]] ==
              [rows[band][1] for band in range(1, 7)], "the chart by speed band" + at)
        check(page["note"].startswith("Undated calls: %d " % undated), "undated %r" % page["note"])


def main():
    what, callsums, source = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    with tempfile.TemporaryDirectory(prefix="callsums-web-") as folder:
        board = os.path.join(folder, "board")
        {"formats": check_formats, "browser": check_browser}[what](callsums, source, board)
    if failures:
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
