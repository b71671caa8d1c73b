#!/bin/sh
# Times the command-line batch 1992 -> 2000/7 on a generated file beside
# cs2cs on the same points, and the DXF transformer beside ogr2ogr on a
# generated drawing, and prints the ratios and peak memory.
# Usage: bench/txt_vs_cs2cs.sh [build-dir] [lines] [dxf-entities]
# Goals: Dorvik at most half the time of cs2cs; its peak memory under 100 MB
# whatever the size.
set -e
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$HERE/build-release}" && pwd)
LINES=${2:-1000000}
ENTITIES=${3:-100000}
DORVIK="$BUILD/bin/Dorvik"
[ -x "$DORVIK" ] || { echo "build Dorvik first ($DORVIK)"; exit 1; }
for tool in cs2cs ogr2ogr /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/install-deps.sh)"; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$WORK/cfg" XDG_DATA_HOME="$WORK/data" \
  XDG_DATA_DIRS="$WORK/common" XDG_RUNTIME_DIR="$WORK/run" TMPDIR="$WORK" DORVIK_TEMP_DIR="$WORK/tmp" \
  DORVIK_REGISTRY_USER="$WORK/reg-user" DORVIK_REGISTRY_MACHINE="$WORK/reg-machine" LC_ALL=C
mkdir -m 700 "$WORK/run"

# X (northing) then Y (easting), 3 decimals, inside 1992.
awk -v n="$LINES" 'BEGIN { srand(7); for (i = 0; i < n; i++)
  printf "%.3f %.3f\n", 300000 + rand() * 450000, 200000 + rand() * 550000 }' > "$WORK/in.txt"

# peak command... -> "seconds peak_kB"; fails when the command fails.
peak() {
  if ! /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err"; then
    echo "failed: $*" >&2
    cat "$WORK/err" >&2
    exit 1
  fi
  tail -1 "$WORK/time"
}
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "n/a" }'
}

set -- $(peak "$DORVIK" "/srcproj:1992" "/dstproj:2000/7" "/srcfile:$WORK/in.txt" "/dstfile:$WORK/out.txt")
dorvik_s=$1 dorvik_kb=$2
set -- $(peak sh -c "cs2cs -f %.3f EPSG:2180 EPSG:2178 < '$WORK/in.txt' > '$WORK/cs2cs.txt'")
cs2cs_s=$1 cs2cs_kb=$2
[ "$(wc -l < "$WORK/out.txt")" -eq "$LINES" ] || { echo "Dorvik wrote a short file"; exit 1; }
echo "text, $LINES lines: Dorvik ${dorvik_s}s (peak ${dorvik_kb} kB), cs2cs ${cs2cs_s}s (peak ${cs2cs_kb} kB)"
echo "ratio Dorvik/cs2cs: $(ratio "$dorvik_s" "$cs2cs_s") (goal <= 0.50; peak goal < 102400 kB)"

# The DXF transformer has no switch of its own on the command line (a DXF
# given there is read as text): a small driver calls it with the same pair.
cat > "$WORK/dxf_driver.cpp" <<'EOF'
#include "app/FileTransform.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include <exception>
#include <iostream>
int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    SetProgramPath(argv[1]);
    TransformStartup();
    SourceProjName = "1992";
    DestProjName = "2000/7";
    if (!SetupTransformation())
        return 3;
    TFileTransformContext ctx;
    ctx.TransformPoint = [](double xp, double yp, double& xw, double& yw) {
        try {
            TransformCoordinates(xw, yw, xp, yp);
            return true;
        } catch (const std::exception&) {
            xw = yw = 0;
            return false;
        }
    };
    double x = 0, y = 0;
    try {
        TransformDXF(argv[2], argv[3], false, x, y, ctx);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    TransformShutdown();
    return 0;
}
EOF
LIBS=""
for l in app engine foundation platform; do LIBS="$LIBS $BUILD/$l/libdorvik_$l.a"; done
c++ -O2 -std=c++20 -I"$HERE" -I"$BUILD/engine/generated" "$WORK/dxf_driver.cpp" $LIBS $LIBS \
  $(pkg-config --libs proj libcurl) -lpthread -o "$WORK/dxf_driver"

# A drawing of lines, points and circles inside 1992 (DXF x = easting).
awk -v n="$ENTITIES" 'BEGIN { srand(11)
  print "  0\nSECTION\n  2\nHEADER\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES"
  for (i = 0; i < n; i++) {
    x = 200000 + rand() * 550000; y = 300000 + rand() * 450000; k = i % 3
    if (k == 0) printf "  0\nLINE\n  8\n0\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 11\n%.3f\n 21\n%.3f\n 31\n0.0\n", x, y, x + 12.5, y + 7.25
    else if (k == 1) printf "  0\nPOINT\n  8\n0\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n", x, y
    else printf "  0\nCIRCLE\n  8\n0\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n%.3f\n", x, y, 1 + rand() * 20
  }
  print "  0\nENDSEC\n  0\nEOF" }' > "$WORK/in.dxf"

set -- $(peak "$WORK/dxf_driver" "$DORVIK" "$WORK/in.dxf" "$WORK/out.dxf")
ddxf_s=$1 ddxf_kb=$2
set -- $(peak ogr2ogr -f DXF "$WORK/ogr.dxf" "$WORK/in.dxf" -s_srs EPSG:2180 -t_srs EPSG:2178)
ogr_s=$1 ogr_kb=$2
echo "DXF, $ENTITIES entities: Dorvik ${ddxf_s}s (peak ${ddxf_kb} kB), ogr2ogr ${ogr_s}s (peak ${ogr_kb} kB)"
echo "ratio Dorvik/ogr2ogr: $(ratio "$ddxf_s" "$ogr_s")"
