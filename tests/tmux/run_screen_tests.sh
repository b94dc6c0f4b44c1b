#!/bin/sh
# Screen tests on a real terminal emulator: the program runs in a tmux pane
# from an interactive shell, and the pane is compared row by row with the
# screen the run must leave. Usage: run_screen_tests.sh CALLSUMS SOURCE_DIR
# Exits 77 (skipped) when tmux is missing.
set -u
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: skipped"; exit 77; }
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
unset TMUX  # a private server, also when run from inside tmux

tmp=$(mktemp -d "${TMPDIR:-/tmp}/callsums-screen-XXXXXX")
sock=callsums-screen-$$
# The server's socket lives in the temporary directory and goes with it.
TMUX_TMPDIR=$tmp
export TMUX_TMPDIR
cleanup() {
  tmux -L "$sock" kill-server >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

t() { tmux -L "$sock" "$@"; }

# The visible rows of a pane, trailing blanks trimmed.
screen() { t capture-pane -p -t "$1" | sed 's/ *$//'; }
row() { screen "$1" | sed -n "$2p"; }

# Polls until the command succeeds; fails after $wait_limit tenths of a second.
wait_limit=100
wait_until() {
  tries=0
  while ! "$@" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -ge "$wait_limit" ] && return 1
    sleep 0.1
  done
  return 0
}
row_is() { [ "$(row "$1" "$2")" = "$3" ]; }
row_matches() { row "$1" "$2" | grep -Eq "$3"; }
exists() { [ -e "$1" ]; }

repeat() {
  text=
  count=$2
  while [ "$count" -gt 0 ]; do
    text="$text$1"
    count=$((count - 1))
  done
  printf '%s' "$text"
}

# --- Boards -----------------------------------------------------------------

stamp='>>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 '
make_board() {
  mkdir -p "$tmp/$1"
  printf 'Test BBS\r\nskipped\r\nplain.bbs\r\nansi.bbs\r\n' >"$tmp/$1/callsums.cfg"
  printf '%s\r\n' "$stamp" >"$tmp/$1/callers.log"
}
make_board small
printf '01/31/95 10:01  Connected at 14400\r\nsecond line\r\n' >>"$tmp/small/callers.log"
# A long run: 20 million short lines, each holding the start of a keyword
# (bare line ends the count passes by whole words), counted on one thread
# (CALLSUMS_THREADS in ./run) so that it lasts long enough for keys to be
# typed during it.
make_board big
yes Upl | head -n 20000000 | tr '\n' '\r' >>"$tmp/big/callers.log"

# Runs the program on a board from the pane's shell and notes how it ended
# and the terminal's settings before and after. A trapped INT keeps this
# script alive when the break key reaches it too; the program itself starts
# with the default action.
cat >"$tmp/run" <<EOF
#!/bin/sh
cd "\$1" || exit 1
trap : INT
stty -g >before
CALLSUMS_THREADS=1 "$bin"
echo \$? >rc.new
stty -g >after
mv rc.new rc
EOF
chmod +x "$tmp/run"

# Clears the pane from its shell, so no row of the last run is taken for
# one of the next.
clear_pane() {
  t send-keys -t "$1" "printf '\\033[H\\033[2J'" Enter
  wait_until row_is "$1" 1 '$' || fail "$1: the pane did not clear"
}

# Takes the lock a run takes on its board, so that a run started meanwhile
# waits for it; release_board lets it go on.
hold_board() {
  exec 9<"$tmp/$1"
  flock -x 9
}
release_board() {
  exec 9<&-
}
start_run() {
  rm -f "$tmp/$2/rc" "$tmp/$2/before" "$tmp/$2/after"
  t send-keys -t "$1" "./run $2" Enter
}

# Waits for the run on a board to end and the shell's prompt to come on the
# given row; fails with what is there instead.
run_ended() {
  if ! wait_until exists "$tmp/$2/rc"; then
    fail "$4: the run did not end"
    return 1
  fi
  if ! wait_until row_is "$1" "$3" '$'; then
    fail "$4: no lone prompt on row $3, it shows '$(row "$1" "$3")'"
    screen "$1" | sed 's/^/  | /'
    return 1
  fi
  return 0
}

check_settings_restored() {
  cmp -s "$tmp/$1/before" "$tmp/$1/after" ||
    fail "$2: terminal settings differ after the run: $(cat "$tmp/$1/before") / $(cat "$tmp/$1/after")"
}

check_exit_code() {
  code=$(cat "$tmp/$1/rc" 2>/dev/null)
  [ "$code" = "$2" ] || fail "$3: exit code '$code', expected $2"
}

compare_screen() {
  screen "$1" >"$tmp/shown"
  if ! cmp -s "$tmp/expected" "$tmp/shown"; then
    fail "$2: the screen differs (- expected, + shown)"
    diff -u "$tmp/expected" "$tmp/shown" | tail -n +3
  fi
}

# SGR parameters in force at the first occurrence of a glyph on a row, as
# tmux reports them; tmux may send them as one sequence or several.
colours_before() {
  t capture-pane -p -e -t "$1" -S "$(($2 - 1))" -E "$(($2 - 1))" |
    awk -v glyph="$3" '{ i = index($0, glyph); if (i) print substr($0, 1, i - 1) }' |
    grep -o '\[[0-9;]*m' | tr -d '[m' | tr ';' '\n' | tail -n 3 | tr '\n' ' '
}

check_colours() {
  found=$(colours_before "$1" "$2" "$3")
  for code in $4; do
    printf ' %s ' "$found" | grep -q " $code " ||
      fail "$5: row $2 lacks SGR $code before '$3' (got: $found)"
  done
}

# What the run leaves, for a terminal of `width` columns.
margin='        '
banner_rows() {
  width=$1
  if [ "$width" -ge 80 ]; then
    echo "$margin ╓$(repeat ─ 59)╖"
    echo "$margin ║  CALLSUMS v2.6  Statistics Generator For the Spitfire BBS ║"
    echo "$margin ║   Counts the caller log and writes the board's bulletins  ║"
    echo "$margin ║     Plain and ANSI colour statistics for every caller     ║"
    echo "$margin ╙$(repeat ─ 59)╜"
  else
    # 60 columns: the box is cut after its 52nd character.
    echo "$margin ╓$(repeat ─ 50)"
    echo "$margin ║  CALLSUMS v2.6  Statistics Generator For the Spit"
    echo "$margin ║   Counts the caller log and writes the board's bu"
    echo "$margin ║     Plain and ANSI colour statistics for every ca"
    echo "$margin ╙$(repeat ─ 50)"
  fi
}

expect_finished_screen() {
  width=$1
  height=$2
  lines=$3
  {
    banner_rows "$width"
    echo
    echo "Processing Line: $lines"
    echo
    echo "Writing Ascii Bulletin....DONE!"
    echo "Writing Ansi Bulletin.....DONE!"
    echo
    echo "CALLSUMS Finished, Have a Nice Day!!"
    echo '$'
    n=14
    while [ "$n" -le "$height" ]; do
      echo
      n=$((n + 1))
    done
  } >"$tmp/expected"
}

open_session() {
  t -f /dev/null new-session -d -s "$1" -x "$2" -y "$3" -c "$tmp" \
    "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=$tmp PS1='\$ ' /bin/sh -i" \; \
    set-option -g status off
  wait_until row_is "$1" 1 '$' || fail "$1: no shell prompt"
  size=$(t display-message -p -t "$1" '#{pane_width}x#{pane_height}')
  [ "$size" = "$2x$3" ] || fail "$1: pane is $size, not $2x$3"
}

# --- A normal run on 80x25 ---------------------------------------------------

open_session wide 80 25
start_run wide small
if run_ended wide small 13 "normal run"; then
  check_exit_code small 0 "normal run"
  expect_finished_screen 80 25 3
  compare_screen wide "normal run"
  check_settings_restored small "normal run"
  check_colours wide 1 ╓ "93 45" "banner"
  check_colours wide 7 P "93 40" "status window"
  cursor=$(t display-message -p -t wide '#{cursor_x},#{cursor_y}')
  [ "$cursor" = "2,12" ] || fail "normal run: cursor at $cursor after the prompt, expected 2,12"
  # Echo is back: what is typed now shows on the prompt's row.
  t send-keys -t wide 'echo typed after' Enter
  wait_until row_is wide 14 'typed after' || fail "normal run: typed keys are not echoed after the run"
fi

# --- The crontab line typed at the terminal: the transcript is in the file ---

make_board cron
printf '01/31/95 10:01  Connected at 14400\r\n' >>"$tmp/cron/callers.log"
printf '%s\n' 'Processing Line: 2' '' 'Writing Ascii Bulletin....DONE!' \
  'Writing Ansi Bulletin.....DONE!' '' 'CALLSUMS Finished, Have a Nice Day!!' >"$tmp/cron.tail"
clear_pane wide
# The line as a sysop types it, short enough for one row of the pane.
ln -s "$bin" "$tmp/callsums"
t send-keys -t wide "cd cron && ../callsums >>callsums.out 2>&1; echo \$? >rc; cd .." Enter
if run_ended wide cron 2 "crontab line"; then
  check_exit_code cron 0 "crontab line"
  head -n 1 "$tmp/cron/callsums.out" | grep -q '^callsums v2.6 in ' ||
    fail "crontab line: callsums.out does not start with the heading: $(head -n 1 "$tmp/cron/callsums.out")"
  tail -n 6 "$tmp/cron/callsums.out" | cmp -s "$tmp/cron.tail" - ||
    fail "crontab line: the transcript's end differs: $(cat "$tmp/cron/callsums.out")"
  grep -q "$(printf '\033')" "$tmp/cron/callsums.out" &&
    fail "crontab line: terminal controls in callsums.out"
fi

# --- Keys typed during a long run ----------------------------------------------

clear_pane wide
# The board is held locked while the keys are typed, so the run is surely
# still going when they arrive, however busy the machine is.
hold_board big
start_run wide big
if wait_until row_matches wide 7 '^Another CALLSUMS run is busy on this board'; then
  t send-keys -t wide 'echo LEAKED >leaked' Enter
  # The keys are in the terminal once send-keys is back; the run still waits.
  release_board
  wait_limit=600
  if run_ended wide big 13 "typing"; then
    check_exit_code big 0 "typing"
    expect_finished_screen 80 25 20000001
    compare_screen wide "typing during the run"
    check_settings_restored big "typing"
  fi
  wait_limit=100
else
  release_board
  fail "typing: the wait for the board was not shown"
fi

# --- Break key -------------------------------------------------------------

clear_pane wide
hold_board big
start_run wide big
if wait_until row_matches wide 7 '^Another CALLSUMS run is busy on this board'; then
  t send-keys -t wide C-c
  if run_ended wide big 9 "break"; then
    check_exit_code big 255 "break"
    row_matches wide 7 '^Another CALLSUMS run is busy on this board, waiting\.+$' ||
      fail "break: row 7 is '$(row wide 7)', expected the wait for the board"
    row_is wide 8 '^C' || fail "break: row 8 is '$(row wide 8)', expected ^C"
    # The last row says what stopped the run, where, and what it left.
    row_matches wide 25 "^callsums: stopped by the break key \(Ctrl-C\) while waiting for anot" ||
      fail "break: row 25 is '$(row wide 25)', expected the stop in words"
    banner_rows 80 >"$tmp/expected"
    screen wide | head -n 5 >"$tmp/shown"
    cmp -s "$tmp/expected" "$tmp/shown" || fail "break: banner disturbed"
    check_settings_restored big "break"
  fi
else
  fail "break: the wait for the board was not shown"
fi
release_board

# --- A failure: the report below the window, its words on the last row -------

make_board failed
printf 'Test BBS\r\nskipped\r\nnofolder/plain.bbs\r\nansi.bbs\r\n' >"$tmp/failed/callsums.cfg"
clear_pane wide
start_run wide failed
if run_ended wide failed 9 "failure"; then
  check_exit_code failed 3 "failure"
  row_is wide 8 'Runtime error 003 at 0004:0010.' ||
    fail "failure: row 8 is '$(row wide 8)', expected the failure report"
  row_is wide 25 'callsums: cannot create nofolder/plain.bbs: No such file or directory' ||
    fail "failure: row 25 is '$(row wide 25)', expected the failure in words"
  check_settings_restored failed "failure"
fi

# A folder named in UTF-8, as made on this host: its letters on the last row
# as the terminal shows them, not the code page 437 glyphs of their bytes.
make_board utf8
mkdir "$tmp/utf8/$(printf 'caf\303\251')"
printf 'Test BBS\r\nskipped\r\ncaf\303\251/nofolder/plain.bbs\r\nansi.bbs\r\n' >"$tmp/utf8/callsums.cfg"
clear_pane wide
start_run wide utf8
if run_ended wide utf8 9 "utf-8 words"; then
  check_exit_code utf8 3 "utf-8 words"
  expected_words=$(printf 'callsums: cannot create caf\303\251/nofolder/plain.bbs: No such file or directory')
  row_is wide 25 "$expected_words" ||
    fail "utf-8 words: row 25 is '$(row wide 25)', expected '$expected_words'"
fi

# --- A terminal smaller than the screen --------------------------------------

open_session narrow 60 20
start_run narrow small
if run_ended narrow small 13 "60x20"; then
  check_exit_code small 0 "60x20"
  expect_finished_screen 60 20 3
  compare_screen narrow "60x20 terminal"
  check_settings_restored small "60x20"
fi

# By now, keys that leaked out of the long run would have been run.
exists "$tmp/leaked" && fail "typing: keys typed during the run reached the shell"

if [ "$failures" -ne 0 ]; then
  echo "$failures screen check(s) failed"
  exit 1
fi
echo "all screen checks passed"
