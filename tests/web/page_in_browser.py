"""Loads a page from a file in headless Chromium with the network off, through
the DevTools protocol on a pipe (no library needed), and reports what the
page shows, every request it made and every error it logged, as JSON on
standard output. With --screenshot it also saves a PNG of the page.

Usage: page_in_browser.py PAGE WIDTH HEIGHT [--screenshot FILE [--full-page]]
From Python, show_pages(PAGES, WIDTH, HEIGHT) reports on several pages with
one browser.
"""
import base64
import json
import os
import subprocess
import sys
import tempfile
import time

CHROMIUM = os.environ.get("CALLSUMS_CHROMIUM", "/usr/bin/chromium")
TIMEOUT_SECONDS = 60

# What the page shows, read in the page itself once it has loaded.
DOM_REPORT = r"""
(() => {
  const text = (e) => e ? e.textContent : null;
  const channels = (c) => c.match(/[\d.]+/g).map(Number);
  const luminance = (c) => {
    const [r, g, b] = channels(c).slice(0, 3).map((v) => {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  // What is behind an element: the first box up the tree with a background.
  const behind = new Map();
  const background = (e) => {
    if (!e) return 'rgba(0, 0, 0, 0)';
    if (!behind.has(e)) {
      const b = getComputedStyle(e).backgroundColor;
      behind.set(e, /rgba\(.*, 0\)$/.test(b) ? background(e.parentElement) : b);
    }
    return behind.get(e);
  };
  const contrast = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)];
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  };
  const rows = [...document.querySelectorAll('table.bulletin tr')].map(
      (tr) => [...tr.children].map((c) => ({tag: c.tagName, text: c.textContent,
                                            colour: getComputedStyle(c).color})));
  const width = document.documentElement.clientWidth;
  const cut = [...document.querySelectorAll('body *')].filter((e) => {
    const box = e.getBoundingClientRect();
    if (box.width === 0) return false;
    // Inside a box that scrolls, an element may reach past the page's edge.
    for (let p = e.parentElement; p; p = p.parentElement) {
      const o = getComputedStyle(p).overflowX;
      if (o === 'auto' || o === 'scroll') return false;
    }
    return box.left < -0.5 || box.right > width + 0.5;
  }).map((e) => e.tagName + (e.className && e.className.baseVal === undefined ? '.' + e.className : ''));
  return JSON.stringify({
    title: document.title,
    heading: text(document.querySelector('h1')),
    headingElements: document.querySelector('h1').querySelectorAll('*').length,
    scripts: document.querySelectorAll('script').length,
    elementsNamedScript: document.getElementsByTagName('script').length,
    times: [...document.querySelectorAll('time')].map((t) => [t.dateTime, t.textContent]),
    period: text(document.querySelector('.period')),
    rows: rows,
    charts: [...document.querySelectorAll('section')].map((s) => ({
      heading: text(s.querySelector('h2')),
      svgs: s.querySelectorAll('svg').length,
      bars: s.querySelectorAll('svg rect.bar').length,
      heads: [...s.querySelectorAll('.figures thead th')].map(text),
      figures: [...s.querySelectorAll('.figures tbody tr')].map(
          (tr) => [tr.children[0].textContent, Number(tr.children[1].textContent)]),
    })),
    note: text(document.querySelector('.note')),
    counts: text(document.querySelector('.counts')),
    shownText: document.body.innerText,
    details: [...document.querySelectorAll('details')].map((d) => ({
      open: d.open, summary: text(d.querySelector('summary')),
      rows: d.querySelectorAll('tbody tr').length})),
    // Every element that shows text of its own (drawn: not a tooltip), with its colour, what is
    // behind it (the first box up the tree with a background) and its
    // contrast ratio as WCAG 2 has it.
    texts: [...document.querySelectorAll('body *')].filter((e) =>
        e.getClientRects().length > 0 && [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '')).map((e) => {
      const style = getComputedStyle(e);
      const svg = e instanceof SVGElement;
      const colour = svg ? style.fill : style.color;
      const behind = background(e);
      return {tag: e.tagName, text: e.textContent.trim().slice(0, 40), colour: colour,
              background: behind, contrast: contrast(colour, behind)};
    }),
    // The size that each text of the charts is drawn at, in pixels.
    chartTextPixels: [...document.querySelectorAll('svg text')].map((t) =>
        parseFloat(getComputedStyle(t).fontSize) * t.getScreenCTM().a),
    // Where the first glyph of each left label of the bulletin starts.
    labelStarts: [...document.querySelectorAll('table.bulletin th.left')].map((th) => {
      const node = th.firstChild;
      const at = node.textContent.search(/\S/);
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      return range.getBoundingClientRect().left;
    }),
    scrollWidth: document.documentElement.scrollWidth,
    clientWidth: width,
    scrollHeight: document.documentElement.scrollHeight,
    cut: cut,
  });
})()
"""


class Browser:
    def __init__(self):
        self.profile = tempfile.TemporaryDirectory(prefix="callsums-chromium-")
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        # The pipe ends go to descriptors 3 and 4 of the browser, as it expects.
        def place_pipes():
            read_end = os.dup(to_browser_r)
            write_end = os.dup(from_browser_w)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + self.profile.name,
                 "--remote-debugging-pipe", "--hide-scrollbars", "--mute-audio"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen(
            [CHROMIUM] + flags + ["about:blank"], preexec_fn=place_pipes,
            close_fds=False, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=open(os.environ.get('CALLSUMS_CHROMIUM_LOG', os.devnull), 'wb'))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.out = os.fdopen(to_browser_w, "wb", buffering=0)
        self.inp = os.fdopen(from_browser_r, "rb", buffering=0)
        self.pending = b""
        self.next_id = 0
        self.events = []

    def _read_message(self):
        while b"\0" not in self.pending:
            chunk = self.inp.read(65536)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.out.write(json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read_message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def wait_for(self, method):
        deadline = time.monotonic() + TIMEOUT_SECONDS
        for event in self.events:
            if event["method"] == method:
                return event
        while time.monotonic() < deadline:
            event = self._read_message()
            if "method" in event:
                self.events.append(event)
                if event["method"] == method:
                    return event
        raise RuntimeError("no " + method)

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.profile.cleanup()


def open_tab(browser, width, height):
    """A new tab of `browser` at WIDTH x HEIGHT, offline; its session."""
    target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.call("Target.attachToTarget",
                           {"targetId": target, "flatten": True})["sessionId"]
    for domain in ("Page", "Network", "Runtime", "Log"):
        browser.call(domain + ".enable", session=session)
    browser.call("Network.emulateNetworkConditions",
                 {"offline": True, "latency": 0, "downloadThroughput": -1,
                  "uploadThroughput": -1}, session=session)
    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": 1,
                  "mobile": width < 600}, session=session)
    return session


def load(browser, session, page):
    """Loads PAGE in the tab of `session`, its events from then on kept."""
    browser.events = []
    browser.call("Page.navigate", {"url": "file://" + page}, session=session)
    browser.wait_for("Page.loadEventFired")


def report_of(browser, session, page):
    """What the page shows, with the requests and errors of its load."""
    result = browser.call("Runtime.evaluate", {"expression": DOM_REPORT,
                                                "returnByValue": True}, session=session)
    report = json.loads(result["result"]["value"])
    url = "file://" + page
    report["requests"] = [e["params"]["request"]["url"] for e in browser.events
                          if e["method"] == "Network.requestWillBeSent"
                          and e["params"]["request"]["url"] != url]
    report["errors"] = (
        [e["params"]["entry"]["text"] for e in browser.events
         if e["method"] == "Log.entryAdded" and e["params"]["entry"]["level"] == "error"]
        + [json.dumps(e["params"]) for e in browser.events
           if e["method"] in ("Runtime.consoleAPICalled", "Runtime.exceptionThrown")]
        + [e["method"] for e in browser.events
           if e["method"] == "Page.javascriptDialogOpening"])
    return report


def show_pages(pages, width, height):
    """The reports of several pages, loaded one after the other in one tab."""
    browser = Browser()
    try:
        reports = []
        session = open_tab(browser, width, height)
        for page in pages:
            page = os.path.abspath(page)
            load(browser, session, page)
            reports.append(report_of(browser, session, page))
        return reports
    finally:
        browser.close()


def show_at_sizes(page, sizes):
    """The reports of one page at each (WIDTH, HEIGHT) of `sizes`, one browser."""
    browser = Browser()
    try:
        page = os.path.abspath(page)
        reports = []
        for width, height in sizes:
            session = open_tab(browser, width, height)
            load(browser, session, page)
            reports.append(report_of(browser, session, page))
        return reports
    finally:
        browser.close()


def main():
    page = os.path.abspath(sys.argv[1])
    width, height = int(sys.argv[2]), int(sys.argv[3])
    screenshot = None
    if "--screenshot" in sys.argv:
        screenshot = sys.argv[sys.argv.index("--screenshot") + 1]
    full_page = "--full-page" in sys.argv
    browser = Browser()
    try:
        session = open_tab(browser, width, height)
        load(browser, session, page)
        report = report_of(browser, session, page)
        if screenshot:
            params = {"format": "png"}
            if full_page:
                params["clip"] = {"x": 0, "y": 0, "width": width,
                                  "height": report["scrollHeight"], "scale": 1}
                params["captureBeyondViewport"] = True
            shot = browser.call("Page.captureScreenshot", params, session=session)
            with open(screenshot, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        print(json.dumps(report, ensure_ascii=False, indent=1))
    finally:
        browser.close()


if __name__ == "__main__":
    main()
