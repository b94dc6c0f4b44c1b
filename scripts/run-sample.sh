#!/bin/sh
# Builds callsums and runs it on a copy of the sample board, so that the
# sample stays as shipped. The copy is left in out/board for a look.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "run-sample: $*"; }
say "configuring build/ with cmake"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
say "compiling callsums; the first time takes a minute"
cmake --build "$top/build" -j "$(nproc)" --target callsums >/dev/null
say "copying examples/board to out/board"
rm -rf "$top/out/board"
mkdir -p "$top/out"
cp -R "$top/examples/board" "$top/out/board"
say "running build/callsums in out/board"
cd "$top/out/board"
status=0
"$top/build/callsums" || status=$?
say "callsums exited with $status; the bulletins are out/board/stats.txt and out/board/stats.ans"
say "to look at them: iconv -f CP437 -t UTF-8 out/board/stats.txt"
exit $status
