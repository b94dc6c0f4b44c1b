#!/bin/sh
# The README and the pages of docs/ are the one place where the exit codes,
# the error numbers, the failure locations and the environment are written,
# and the passages marked "<!-- man NAME -->" ... "<!-- /man -->" there (the
# stamp line, the drive letters, the board lock); this script copies them
# into the man page between its ".\" BEGIN NAME" and ".\" END NAME" lines.
#   scripts/make-man.sh               rewrites docs/callsums.1 from the docs
#   scripts/make-man.sh --check       fails when docs/callsums.1 is not up to date,
#                                     or when it holds Markdown
#   scripts/make-man.sh --tables FILE the failure tables of FILE as markdown
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
page=$top/docs/callsums.1
# Every page, README first, as one text for the generator.
readme=$(mktemp "${TMPDIR:-/tmp}/callsums-man-XXXXXX")
trap 'rm -f "$readme" "$page.new"' EXIT
cat "$top/README.md" "$top"/docs/*.md > "$readme"

# Prints the tables of $1 whose first column head is exit code, number or location.
failure_tables() {
  echo "# CALLSUMS: exit codes, error numbers and failure locations"
  awk '
    /^\| exit code \|/ { keep = 1; print "\n## Exit codes\n" }
    /^\| number \|/ { keep = 1; print "\n## Error numbers, the NNN of the report\n" }
    /^\| location \|/ {
      keep = 1
      print "\n## Locations, the SSSS:OOOO of the report\n"
      print "A file opened at S reads or writes at S + 1, closes at S + 2 and syncs at S + 3.\n"
    }
    keep && /^\|/ { print; next }
    { keep = 0 }
  ' "$1"
}

# The man page $2 with the README $1's tables put in.
generate() {
  awk -v readme="$1" '
    function roff(text,   out, start, stop) {
      gsub(/\\/, "\\e", text)
      out = ""
      while ((start = index(text, "`")) > 0) {
        stop = index(substr(text, start + 1), "`")
        if (stop == 0) break
        out = out substr(text, 1, start - 1) "\\fB" substr(text, start + 1, stop - 1) "\\fR"
        text = substr(text, start + stop + 1)
      }
      out = out text
      if (out ~ /^[.\047]/) out = "\\&" out
      return out
    }
    function trim(text) { sub(/^ +/, "", text); sub(/ +$/, "", text); return text }
    # Markdown prose: **bold** and [text](link) as plain roff.
    function prose(text) {
      gsub(/\*\*/, "`", text)
      while (match(text, /\[[^]]*\]\([^)]*\)/)) {
        link = substr(text, RSTART, RLENGTH)
        sub(/\]\(.*/, "", link)
        text = substr(text, 1, RSTART - 1) substr(link, 2) substr(text, RSTART + RLENGTH)
      }
      return roff(text)
    }
    # One line of a marked passage: paragraphs, list items, indented code.
    function passage(name, line) {
      if (line ~ /^    /) {
        if (!code[name]) { rows[name] = rows[name] ".PP\n.nf\n"; code[name] = 1 }
        sub(/^    /, "", line)
        gsub(/\\/, "\\e", line); gsub(/-/, "\\-", line)
        if (line ~ /^[.\047]/) line = "\\&" line
        rows[name] = rows[name] line "\n"
        return
      }
      if (code[name]) { rows[name] = rows[name] ".fi\n"; code[name] = 0 }
      if (line ~ /^$/) { fresh[name] = 1; return }
      # A passage that is one item of a list reads as a paragraph.
      if (line ~ /^- / && rows[name] == "") { sub(/^- /, "", line) }
      if (line ~ /^- /) { rows[name] = rows[name] ".IP \\(bu 2\n"; sub(/^- /, "", line); fresh[name] = 0 }
      else if (fresh[name]) { rows[name] = rows[name] ".PP\n"; fresh[name] = 0 }
      sub(/^ +/, "", line)
      rows[name] = rows[name] prose(line) "\n"
    }
    BEGIN {
      names["exit code"] = "exit-codes"; names["number"] = "error-numbers"
      names["location"] = "locations"; names["variable"] = "environment"
      while ((getline line < readme) > 0) {
        if (line ~ /^<!-- man [a-z-]+ -->$/) { marked = line; sub(/^<!-- man /, "", marked); sub(/ -->$/, "", marked); fresh[marked] = 1; continue }
        if (line ~ /^<!-- \/man -->$/) { if (code[marked]) rows[marked] = rows[marked] ".fi\n"; marked = ""; continue }
        if (marked != "") { passage(marked, line); continue }
        if (line !~ /^\|/) { table = ""; continue }
        count = split(substr(line, 2, length(line) - 2), cell, "|")
        for (i = 1; i <= count; ++i) cell[i] = trim(cell[i])
        if (table == "") { table = (cell[1] in names) ? names[cell[1]] : "-"; skip = 1; continue }
        if (skip) { skip = 0; continue }  # the |---| line
        if (table == "-") continue
        head = (cell[1] ~ /`/) ? roff(cell[1]) : ".B " roff(cell[1])
        text = prose(cell[2])
        if (count > 2 && cell[3] != "") text = text " (" prose(cell[3]) ")"
        rows[table] = rows[table] ".TP\n" head "\n" text "\n"
      }
    }
    /^\.\\" BEGIN / {
      print
      if (!($3 in rows)) { print "no table or passage in the docs for " $3 > "/dev/stderr"; exit 1 }
      printf "%s", rows[$3]
      inside = 1
      next
    }
    /^\.\\" END / { inside = 0 }
    !inside { print }
  ' "$2"
}

# Lines of the man page $1 that still hold Markdown: a link, bold, code
# quotes, a table row, a heading or an HTML comment.
markdown_left() {
  grep -nE '\]\(|\*\*|`|^\||^#|<!--' "$1" || true
}

case "${1:-}" in
  --check)
    if ! generate "$readme" "$page" | cmp -s - "$page"; then
      echo "docs/callsums.1 does not match the README and docs/: run scripts/make-man.sh" >&2
      generate "$readme" "$page" | diff "$page" - >&2 || true
      exit 1
    fi
    left=$(markdown_left "$page")
    if [ -n "$left" ]; then
      echo "docs/callsums.1 still holds Markdown:" >&2
      echo "$left" >&2
      exit 1
    fi ;;
  --tables) failure_tables "$2" ;;
  "")
    generate "$readme" "$page" > "$page.new"
    mv "$page.new" "$page" ;;
  *) echo "usage: scripts/make-man.sh [--check | --tables FILE]" >&2; exit 64 ;;
esac
