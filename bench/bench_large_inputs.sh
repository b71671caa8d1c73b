#!/bin/sh
# Very large inputs through the file transformers: one line of 100 MB, a
# file of 10 million lines and a DXF of a million entities, each also at a
# quarter and a half of its size. Prints the time and peak memory of each
# run and, per input, how both grow from the quarter to the full size:
# memory should stay flat (the single line holds a bounded multiple of
# itself), time should grow linearly (ratio near 4 for 4 times the input).
# Usage: bench/bench_large_inputs.sh [build-dir] [scale]
#   scale (default 1) multiplies every size: 0.1 gives a quick run.
set -eu
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$HERE/build-release}" && pwd)
SCALE=${2:-1}
for lib in foundation platform engine; do
  [ -f "$BUILD/$lib/libdorvik_$lib.a" ] || { echo "build the libraries first ($BUILD)"; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (tools/install-deps.sh)"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
export TMPDIR="$WORK" DORVIK_TEMP_DIR="$WORK/tmp" XDG_CONFIG_HOME="$WORK/cfg" XDG_DATA_HOME="$WORK/data" \
  XDG_DATA_DIRS="$WORK/common" LC_ALL=C

# The transformers with a plain shift, so that the file handling is timed.
cat > "$WORK/driver.cpp" <<'CPP'
#include "app/FileTransform.h"
#include <cstring>
#include <exception>
#include <iostream>
int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    TFileTransformContext ctx;
    ctx.TransformPoint = [](double xp, double yp, double& xw, double& yw) {
        xw = xp + 1000.5;
        yw = yp - 2000.25;
        return true;
    };
    double x = 0, y = 0;
    try {
        if (std::strcmp(argv[1], "dxf") == 0)
            TransformDXF(argv[2], argv[3], false, x, y, ctx);
        else
            TransformTxtReport(argv[2], argv[3], false, x, y, ctx);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
CPP
c++ -O2 -std=c++20 -I"$HERE" -I"$BUILD/engine/generated" "$WORK/driver.cpp" "$HERE/app/FileTransform.cpp" \
  "$HERE/app/DxfTransform.cpp" "$HERE/app/TextLines.cpp" "$BUILD/engine/libdorvik_engine.a" \
  "$BUILD/foundation/libdorvik_foundation.a" "$BUILD/platform/libdorvik_platform.a" \
  "$BUILD/foundation/libdorvik_foundation.a" $(pkg-config --libs proj libcurl) -lpthread -o "$WORK/driver"

# gen KIND COUNT FILE
gen() {
  case $1 in
  line) awk -v n="$2" 'BEGIN { srand(3); for (i = 0; i < n; i++)
          printf "P%d %.3f %.3f ", i, 5400000 + rand() * 700000, 6400000 + rand() * 700000; printf "\n" }' > "$3" ;;
  lines) awk -v n="$2" 'BEGIN { srand(5); for (i = 0; i < n; i++)
          printf "%d %.3f %.3f\n", i, 5400000 + rand() * 700000, 6400000 + rand() * 700000 }' > "$3" ;;
  dxf) awk -v n="$2" 'BEGIN { srand(11)
          print "  0\nSECTION\n  2\nHEADER\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES"
          for (i = 0; i < n; i++) {
            x = 6400000 + rand() * 700000; y = 5400000 + rand() * 700000; k = i % 3
            if (k == 0) printf "  0\nLINE\n  8\n0\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 11\n%.3f\n 21\n%.3f\n 31\n0.0\n", x, y, x + 12.5, y + 7.25
            else if (k == 1) printf "  0\nTEXT\n  8\n0\n 10\n%.3f\n 20\n%.3f\n 40\n2.5\n 50\n30.0\n  1\nP%d\n", x, y, i
            else printf "  0\nCIRCLE\n  8\n0\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n%.3f\n", x, y, 1 + rand() * 20
          }
          print "  0\nENDSEC\n  0\nEOF" }' > "$3" ;;
  esac
}

# run KIND FILE -> "seconds peak_kB"
run() {
  kind=txt
  [ "$1" = dxf ] && kind=dxf
  if ! /usr/bin/time -f "%e %M" -o "$WORK/time" "$WORK/driver" "$kind" "$2" "$WORK/out" 2>"$WORK/err"; then
    echo "failed on $1:" >&2
    cat "$WORK/err" >&2
    exit 1
  fi
  tail -1 "$WORK/time"
}

printf '%-8s %12s %10s %10s %12s\n' input units MB seconds "peak kB"
# A 100 MB line holds about 3.3 million pairs of 30 bytes.
for spec in "line 3300000" "lines 10000000" "dxf 1000000"; do
  set -- $spec
  kind=$1
  full=$(awk -v n="$2" -v s="$SCALE" 'BEGIN { printf "%d", n * s }')
  first_s="" first_kb=""
  for part in 4 2 1; do
    n=$((full / part))
    gen "$kind" "$n" "$WORK/in"
    mb=$(awk -v b="$(wc -c < "$WORK/in")" 'BEGIN { printf "%.1f", b / 1048576 }')
    set -- $(run "$kind" "$WORK/in")
    printf '%-8s %12d %10s %10s %12s\n' "$kind" "$n" "$mb" "$1" "$2"
    [ -z "$first_s" ] && first_s=$1 first_kb=$2
    last_s=$1 last_kb=$2
    rm -f "$WORK/in" "$WORK/out"
  done
  awk -v k="$kind" -v a="$first_s" -v b="$last_s" -v c="$first_kb" -v d="$last_kb" 'BEGIN {
    printf "%-8s 4x input: time x%s, peak memory x%.2f\n", k, (a > 0 ? sprintf("%.2f", b / a) : "n/a"), d / c }'
done
