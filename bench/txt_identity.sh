#!/bin/sh
# The fast text path gives the reference bytes on a large random file of
# plain and mixed lines (1992 -> 2000/7), on 1 and on many threads.
# Usage: bench/txt_identity.sh [build-dir] [lines] [threads]
set -eu
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$HERE/build-release}" && pwd)
LINES=${2:-10000000}
THREADS=${3:-8}
TOOL="$BUILD/bin/txt_identity"
[ -x "$TOOL" ] || TOOL="$BUILD/bench/txt_identity"
[ -x "$TOOL" ] || { echo "build txt_identity first (-DDORVIK_BENCH=ON)"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
export LC_ALL=C
"$HERE/bench/gen_points.sh" mixed "$LINES" > "$WORK/in.txt"
"$TOOL" 1992 2000/7 "$WORK/in.txt" "$WORK/ref.txt" "$WORK/one.txt" "$WORK/many.txt" "$THREADS"
cmp "$WORK/ref.txt" "$WORK/one.txt" && cmp "$WORK/ref.txt" "$WORK/many.txt" &&
  echo "identical: $LINES lines, reference = 1 thread = $THREADS threads ($(wc -c < "$WORK/ref.txt") bytes)"
