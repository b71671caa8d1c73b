#!/bin/sh
# Times the command-line batch 1992 -> 2000/7 on a generated file beside
# cs2cs on the same points, and the DXF transformer beside ogr2ogr.
# Usage: bench/txt_vs_cs2cs.sh [build-dir] [lines]
set -e
BUILD=${1:-build-release}
LINES=${2:-1000000}
DORVIK="$BUILD/bin/Dorvik"
[ -x "$DORVIK" ] || { echo "build Dorvik first ($DORVIK)"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$WORK/cfg" XDG_DATA_HOME="$WORK/data" TMPDIR="$WORK"

# X (northing) then Y (easting), 3 decimals, inside 1992.
awk -v n="$LINES" 'BEGIN { srand(7); for (i = 0; i < n; i++)
  printf "%.3f %.3f\n", 300000 + rand() * 450000, 200000 + rand() * 550000 }' > "$WORK/in.txt"

peak() { # command... -> prints "seconds peak_kB"
  /usr/bin/time -f "%e %M" "$@" 2>"$WORK/time" >/dev/null || true
  tail -1 "$WORK/time"
}
set -- $(peak "$DORVIK" "/srcproj:1992" "/dstproj:2000/7" "/srcfile:$WORK/in.txt" "/dstfile:$WORK/out.txt")
dorvik_s=$1 dorvik_kb=$2
set -- $(peak sh -c "cs2cs -f %.3f EPSG:2180 EPSG:2178 < '$WORK/in.txt' > '$WORK/cs2cs.txt'")
cs2cs_s=$1
echo "text, $LINES lines: Dorvik ${dorvik_s}s (peak ${dorvik_kb} kB), cs2cs ${cs2cs_s}s"
awk -v a="$dorvik_s" -v b="$cs2cs_s" 'BEGIN { if (b > 0) printf "ratio Dorvik/cs2cs: %.2f (goal <= 0.50)\n", a / b }'
