#!/bin/sh
# Draws the pictures in docs/pictures/ from one run on a fresh copy of the
# sample board:
#   screen.png          the 80x25 console as the run leaves it
#   bulletin-ansi.png   the ANSI bulletin as a caller's terminal shows it
#   bulletin-plain.png  the plain bulletin likewise
#   web-page.png        the page of --html at 1024x768, in headless Chromium
#   web-page-phone.png  the same page 360 pixels wide, whole
#   web-page-years.png  the page of a board of two years at 1024 wide, whole
# The web pages come from boards whose calls span some weeks and two years
# (the sample board's all fall on one day), laid by tests/web/weeks_board.py
# and tests/web/years_board.py.
# The run happens in a private tmux server at 80x25; ansilove draws the
# pictures in the PC's code page 437 font and colours. The bulletins carry
# the date of the run and the ANSI labels take new random colours each time.
# Needs tmux, ansilove and chromium (Debian packages; installed here when run
# as root with apt-get) and Debian's /usr/bin/python3. BUILD_DIR names the
# build folder (build/ by default). KEEP_TMP=1 keeps the temporary
# directory with the run, the captured screen and the files given to
# ansilove, for a look.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
pictures=$top/docs/pictures

say() { echo "make-pictures: $*" >&2; }

command -v tmux >/dev/null 2>&1 || { say "tmux not found (apt-get install -y tmux)"; exit 1; }
[ -x /usr/bin/python3 ] || { say "/usr/bin/python3 not found (apt-get install -y python3)"; exit 1; }
need_package() {  # command, package
  command -v "$1" >/dev/null 2>&1 && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    say "$1 not found; installing $2 with apt-get"
    apt-get install -y "$2" >/dev/null || { say "apt-get install $2 failed"; exit 1; }
  else
    say "$1 not found; install it first: apt-get install -y $2"
    exit 1
  fi
}
need_package ansilove ansilove
need_package chromium chromium

build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target callsums >/dev/null

unset TMUX  # a private server, also when run from inside tmux
tmp=$(mktemp -d "${TMPDIR:-/tmp}/callsums-pictures-XXXXXX")
sock=callsums-pictures-$$
# The server's socket lives in the temporary directory and goes with it.
TMUX_TMPDIR=$tmp
export TMUX_TMPDIR
cleanup() {
  tmux -L "$sock" kill-server >/dev/null 2>&1 || true
  if [ -n "${KEEP_TMP:-}" ]; then say "kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

cp -R "$top/examples/board" "$tmp/board"
# No status line, so that the pane has all 25 rows.
printf 'set -g status off\n' >"$tmp/tmux.conf"
# The pane runs the program, notes its exit code and then stays open, still
# showing the screen, until the server is killed.
cat >"$tmp/run" <<EOF
#!/bin/sh
cd "$tmp/board" || exit 1
"$build/callsums"
echo \$? >"$tmp/exit-code.new"
mv "$tmp/exit-code.new" "$tmp/exit-code"
exec sleep 3600
EOF
chmod +x "$tmp/run"
tmux -f "$tmp/tmux.conf" -L "$sock" new-session -d -x 80 -y 25 -s pictures "$tmp/run"

# Polls until the command succeeds, at most 30 seconds.
wait_until() {
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -ge 300 ] && return 1
    sleep 0.1
  done
}
capture() { tmux -L "$sock" capture-pane -e -p -N -t pictures >"$tmp/screen.sgr"; }
shows_farewell() { capture && grep -q 'Have a Nice Day' "$tmp/screen.sgr"; }
wait_until test -e "$tmp/exit-code" || { say "the run did not finish"; exit 1; }
code=$(cat "$tmp/exit-code")
[ "$code" = 0 ] || { say "callsums exited with $code"; exit 1; }
# The pane may lag a moment behind the program's last output.
wait_until shows_farewell || { say "the screen never showed the farewell line"; exit 1; }
size=$(tmux -L "$sock" display-message -p -t pictures '#{pane_width}x#{pane_height}')
[ "$size" = 80x25 ] || { say "the pane is $size, not 80x25"; exit 1; }

# tmux gives UTF-8 text with SGR colour changes that carry over from row to
# row; -N keeps the trailing blanks, which may be coloured. This turns it
# into code page 437 bytes with each row placed by cursor position (an
# 80-column row followed by a line end would make two rows in ansilove) and
# colours as 30-37/40-47, bold for the bright text colours.
/usr/bin/python3 - "$tmp/screen.sgr" "$tmp/screen.ans" <<'EOF'
import re
import sys

ROWS, COLUMNS = 25, 80
DEFAULT_TEXT, DEFAULT_BACKGROUND = 7, 0


def nearest_of_16(index):
    """Maps an xterm 256-colour index to the nearest of the 16 PC colours."""
    if index < 16:
        return index
    if index >= 232:
        level = 8 + (index - 232) * 10
        rgb = (level, level, level)
    else:
        steps = (0, 95, 135, 175, 215, 255)
        index -= 16
        rgb = (steps[index // 36], steps[index // 6 % 6], steps[index % 6])
    base = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170),
            (170, 0, 170), (0, 170, 170), (170, 170, 170), (85, 85, 85),
            (255, 85, 85), (85, 255, 85), (255, 255, 85), (85, 85, 255),
            (255, 85, 255), (85, 255, 255), (255, 255, 255)]
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(base[i], rgb)))


def nearest_rgb(r, g, b):
    cube = [0, 95, 135, 175, 215, 255]
    pick = lambda v: min(range(6), key=lambda i: abs(cube[i] - v))
    return nearest_of_16(16 + 36 * pick(r) + 6 * pick(g) + pick(b))


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.text = None  # 0-15 in SGR order (1 red, 3 yellow), None for default
        self.background = None
        self.bold = False
        self.reverse = False

    def apply(self, params):
        values = [int(p) if p else 0 for p in params.split(";")] if params else [0]
        i = 0
        while i < len(values):
            v = values[i]
            if v == 0:
                self.reset()
            elif v == 1:
                self.bold = True
            elif v == 22:
                self.bold = False
            elif v == 7:
                self.reverse = True
            elif v == 27:
                self.reverse = False
            elif 30 <= v <= 37:
                self.text = v - 30
            elif v == 39:
                self.text = None
            elif 40 <= v <= 47:
                self.background = v - 40
            elif v == 49:
                self.background = None
            elif 90 <= v <= 97:
                self.text = v - 90 + 8
            elif 100 <= v <= 107:
                self.background = v - 100 + 8
            elif v in (38, 48) and i + 1 < len(values):
                if values[i + 1] == 5 and i + 2 < len(values):
                    colour = nearest_of_16(values[i + 2])
                    i += 2
                elif values[i + 1] == 2 and i + 4 < len(values):
                    colour = nearest_rgb(*values[i + 2:i + 5])
                    i += 4
                else:
                    colour = None
                    i += 1
                if v == 38:
                    self.text = colour
                else:
                    self.background = colour
            i += 1

    def colours(self):
        text = DEFAULT_TEXT if self.text is None else self.text
        if self.bold and text < 8:
            text += 8
        background = DEFAULT_BACKGROUND if self.background is None else self.background
        if self.reverse:
            text, background = background, text
        # A bright background would blink in ansilove; terminals show it
        # merely bright, the nearest here is the plain one.
        return text, background & 7


source = open(sys.argv[1], encoding="utf-8").read()
blank = (" ", DEFAULT_TEXT, DEFAULT_BACKGROUND)
cells = [[blank] * COLUMNS for _ in range(ROWS)]
pen = Pen()
row = column = 0
for match in re.finditer(r"\x1b\[([0-9;:]*)([@-~])|\x1b.|\n|.", source, re.S):
    token = match.group(0)
    if match.group(2) is not None:
        if match.group(2) == "m":
            pen.apply(match.group(1).replace(":", ";"))
    elif token.startswith("\x1b"):
        pass
    elif token == "\n":
        row, column = row + 1, 0
    elif row < ROWS and column < COLUMNS:
        cells[row][column] = (token,) + pen.colours()
        column += 1

unknown = set()
out = bytearray()
shown = None
for r, line in enumerate(cells):
    out += b"\x1b[%d;1H" % (r + 1)
    for glyph, text, background in line:
        if (text, background) != shown:
            bold = "1;" if text >= 8 else ""
            out += ("\x1b[0;%s%d;%dm" % (bold, 30 + (text & 7), 40 + background)).encode()
            shown = (text, background)
        try:
            out += glyph.encode("cp437")
        except UnicodeEncodeError:
            unknown.add(glyph)
            out += b"?"
out += b"\x1b[0m"
if unknown:
    print("make-pictures: no code page 437 byte for %s; drawn as ?"
          % " ".join("U+%04X" % ord(g) for g in sorted(unknown)), file=sys.stderr)
open(sys.argv[2], "wb").write(out)
EOF

# A bulletin starts with a form feed, which clears the caller's screen; to
# ansilove it would be a glyph.
strip_form_feed() {
  if [ "$(head -c 1 "$1" | od -An -tu1 | tr -d ' ')" = 12 ]; then
    tail -c +2 "$1" >"$2"
  else
    cp "$1" "$2"
  fi
}
strip_form_feed "$tmp/board/stats.ans" "$tmp/bulletin-ansi.ans"
strip_form_feed "$tmp/board/stats.txt" "$tmp/bulletin-plain.ans"

# Twice the size of the 720x400 VGA screen (9-dot characters), so that the
# one-pixel lines of the frames survive a viewer that scales the picture.
mkdir -p "$pictures"
for name in screen bulletin-ansi bulletin-plain; do
  ansilove -q -t ans -f 80x25 -c 80 -b 9 -R 2 -o "$pictures/$name.png" "$tmp/$name.ans" >/dev/null
  echo "docs/pictures/$name.png"
done

# The web page of a board with some weeks of calls.
/usr/bin/python3 "$top/tests/web/weeks_board.py" "$tmp/weeks"
(cd "$tmp/weeks" && "$build/callsums" --html stats.html >/dev/null 2>&1) ||
  { say "callsums --html failed"; exit 1; }
/usr/bin/python3 "$top/tests/web/years_board.py" "$tmp/years"
(cd "$tmp/years" && "$build/callsums" --html stats.html >/dev/null 2>&1) ||
  { say "callsums --html failed on the board of two years"; exit 1; }
shoot() {  # picture, board, width, height, more
  /usr/bin/python3 "$top/tests/web/page_in_browser.py" "$tmp/$2/stats.html" "$3" "$4" \
    --screenshot "$pictures/$1.png" ${5:-} >"$tmp/$1.json" ||
    { say "the browser could not show the page"; exit 1; }
  grep -q '"cut": \[\]' "$tmp/$1.json" || { say "$1: something is cut off"; exit 1; }
  echo "docs/pictures/$1.png"
}
shoot web-page weeks 1024 768
shoot web-page-phone weeks 360 740 --full-page
shoot web-page-years years 1024 768 --full-page
