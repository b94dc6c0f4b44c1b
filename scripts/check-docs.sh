#!/bin/sh
# The README links every page of docs/, and every relative link of the README
# and of those pages (pages, pictures, anchors left aside) names a file that is there.
# A branch's notes (docs/notes-*.md) wait to be folded into the pages, so need no link.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
status=0
for page in "$top"/docs/*.md; do
  name=docs/$(basename "$page")
  case $name in docs/notes-*.md) continue ;; esac
  grep -q "]($name)" "$top/README.md" || { echo "README.md does not link $name"; status=1; }
done
for file in "$top/README.md" "$top"/docs/*.md; do
  folder=$(dirname "$file")
  for link in $(grep -o '](\([^)#:]*\)' "$file" | sed 's/^](//'); do
    [ -e "$folder/$link" ] || { echo "$file links $link, which is not there"; status=1; }
  done
done
exit $status
