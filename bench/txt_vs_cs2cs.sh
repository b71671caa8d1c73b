#!/bin/sh
# The command line 1992 -> 2000/7 beside cs2cs on the same points, in one
# run: plain files "X Y" (3 decimals) of each size, the mixed file of
# everyday layouts against the plain one, and a DXF drawing through the
# command line beside ogr2ogr. Prints times, peak memory beyond start-up
# and the ratios.
# Usage: bench/txt_vs_cs2cs.sh [build-dir] ["lines ..."] [dxf-entities]
# Goals: a file of one line costs what the process start costs (about
# 0.1 s and 42 MB: with no display the run starts only Qt's core, no
# window); Dorvik <= 0.05 x cs2cs at 1M and 10M lines, 10M lines < 1 s on
# 8 cores, < 64 MB beyond start-up; mixed <= 2 x plain; DXF 1M entities
# < 1 s on 8 cores. The limit of the plain file on an 8-core machine:
# reading, parsing and writing the lines alone take about 0.12 s per 1M
# lines on one core and 0.07 s on eight (0.13 and 0.07 s writing Dorvik's
# exact bytes).
# Measured (Release, a quiet 8-core machine, load 0.5): one line 0.05 s and
# 31 MB; 1M lines 0.12 s, cs2cs 3.24 s, ratio 0.037 (0.043 as the median of
# 5 pairs, whole process); 10M lines 0.67 s (CPU 4.6 s), cs2cs 32.4 s,
# 0.021, 2 MB beyond start-up (memory flat in the file's size); mixed 1.13 x
# plain; DXF 1M entities 0.68 s. With other builds on the cores (load 18 to
# 41) the threads get about one core and the ratio follows the CPU time:
# 0.72 s (0.097) at 1M, 4.83 s (0.062) at 10M.
set -eu
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$HERE/build-release}" && pwd)
SIZES=${2:-"1000000 10000000"}
ENTITIES=${3:-1000000}
DORVIK="$BUILD/bin/Dorvik"
[ -x "$DORVIK" ] || { echo "build Dorvik first ($DORVIK)"; exit 1; }
for tool in cs2cs ogr2ogr /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/install-deps.sh)"; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$WORK/cfg" XDG_DATA_HOME="$WORK/data" \
  XDG_DATA_DIRS="$WORK/common" XDG_RUNTIME_DIR="$WORK/run" TMPDIR="$WORK" DORVIK_TEMP_DIR="$WORK/tmp" \
  DORVIK_REGISTRY_USER="$WORK/reg-user" DORVIK_REGISTRY_MACHINE="$WORK/reg-machine" LC_ALL=C
mkdir -m 700 "$WORK/run"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# peak command... -> "seconds peak_kB cpu_seconds"; fails when the command fails.
peak() {
  if ! /usr/bin/time -f "%e %M %U %S" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err"; then
    echo "failed: $*" >&2
    cat "$WORK/err" >&2
    exit 1
  fi
  tail -1 "$WORK/time" | awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }'
}
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "n/a" }'
}
dorvik() {
  peak "$DORVIK" "/srcproj:1992" "/dstproj:2000/7" "/srcfile:$1" "/dstfile:$2"
}

# Start-up: a file of one line.
echo "5800000.000 7500000.000" > "$WORK/one.txt"
set -- $(dorvik "$WORK/one.txt" "$WORK/one.out")
start_s=$1 start_kb=$2
echo "start-up: ${start_s}s, peak ${start_kb} kB (goal: about 0.1 s and 42 MB, the process start)"

for LINES in $SIZES; do
  "$HERE/bench/gen_points.sh" plain "$LINES" > "$WORK/plain.txt"
  "$HERE/bench/gen_points.sh" mixed "$LINES" > "$WORK/mixed.txt"
  set -- $(dorvik "$WORK/plain.txt" "$WORK/plain.out")
  plain_s=$1 plain_kb=$2 plain_cpu=$3
  set -- $(dorvik "$WORK/mixed.txt" "$WORK/mixed.out")
  mixed_s=$1 mixed_kb=$2
  set -- $(peak sh -c "cs2cs -f %.3f EPSG:2180 EPSG:2178 < '$WORK/plain.txt' > '$WORK/cs2cs.txt'")
  cs2cs_s=$1 cs2cs_cpu=$3
  [ "$(wc -l < "$WORK/plain.out")" -eq "$LINES" ] || { echo "Dorvik wrote a short file"; exit 1; }
  echo "$LINES lines: Dorvik plain ${plain_s}s (cpu ${plain_cpu}s, +$((plain_kb - start_kb)) kB)," \
    "mixed ${mixed_s}s (+$((mixed_kb - start_kb)) kB), cs2cs ${cs2cs_s}s (cpu ${cs2cs_cpu}s)"
  echo "  Dorvik/cs2cs $(ratio "$plain_s" "$cs2cs_s") (goal <= 0.05), mixed/plain" \
    "$(ratio "$mixed_s" "$plain_s") (goal <= 2); limit $(awk -v n="$LINES" \
    'BEGIN { printf "%.2f s on 1 core, %.2f s on 8", 0.13 * n / 1e6, 0.07 * n / 1e6 }')"
  rm -f "$WORK"/*.out "$WORK/cs2cs.txt" "$WORK/mixed.txt" "$WORK/plain.txt"
done

# A drawing of lines, texts and circles inside 1992 (DXF x = easting).
awk -v n="$ENTITIES" 'BEGIN { srand(11)
  print "  0\nSECTION\n  2\nHEADER\n  9\n$EXTMIN\n 10\n0.0\n 20\n0.0\n  9\n$EXTMAX\n 10\n1.0\n 20\n1.0\n  0\nENDSEC"
  print "  0\nSECTION\n  2\nENTITIES"
  for (i = 0; i < n; i++) {
    x = 200000 + rand() * 550000; y = 300000 + rand() * 450000; k = i % 3
    if (k == 0) printf "  0\nLINE\n  8\n0\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 11\n%.3f\n 21\n%.3f\n 31\n0.0\n", x, y, x + 12.5, y + 7.25
    else if (k == 1) printf "  0\nTEXT\n  8\n0\n 10\n%.3f\n 20\n%.3f\n 40\n2.5\n 50\n30.0\n  1\nP%d\n", x, y, i
    else printf "  0\nCIRCLE\n  8\n0\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n%.3f\n", x, y, 1 + rand() * 20
  }
  print "  0\nENDSEC\n  0\nEOF" }' > "$WORK/in.dxf"
set -- $(dorvik "$WORK/in.dxf" "$WORK/out.dxf")
ddxf_s=$1 ddxf_kb=$2
set -- $(peak ogr2ogr -f DXF "$WORK/ogr.dxf" "$WORK/in.dxf" -s_srs EPSG:2180 -t_srs EPSG:2178)
ogr_s=$1
echo "DXF, $ENTITIES entities: Dorvik ${ddxf_s}s (+$((ddxf_kb - start_kb)) kB), ogr2ogr ${ogr_s}s," \
  "ratio $(ratio "$ddxf_s" "$ogr_s") (goal < 1 s)"
