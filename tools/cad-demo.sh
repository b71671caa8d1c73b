#!/bin/sh
# The CAD link at work on this system: the simulated CAD program opens a
# drawing, Dorvik (headless) transforms it from the CAD tab from SRC to DST
# by the chosen route, and the drawing is saved as OUT.dxf.
#
#   tools/cad-demo.sh [--profile NAME] [--route inhost|walker|vba|macro] SRC DST IN.dxf OUT.dxf
#
# Routes: walker (the object-model walker, default profile acad2018), vba
# (the CAD's VBA macro, bricscad-v20), inhost (the in-host library
# DorvikLib64.so, acad2018; needs the library in the program folder),
# macro (the MicroStation BASIC macro, mstn-v8i). Programs come from
# build-release/bin, or from the build folder that DORVIK_BUILD_DIR names
# (built there when missing). Exit status 0 only when the drawing was
# transformed and saved, and every point of its model space lies within
# 2 mm of where Dorvik's DXF transformer puts it on the same file; a run
# that left entities untransformed prints how many and of which kinds
# ("Obiekty pozostawione bez zmian: N (...)") and exits 1. Real drawings
# of another producer to try: tests/app/data/cad-kinds/*.dxf (R12, R2000).
set -eu
CALLER_DIR=$PWD
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [--profile NAME] [--route inhost|walker|vba|macro] SRC DST IN.dxf OUT.dxf" >&2
  exit 2
}

PROFILE=""
ROUTE=walker
while [ $# -gt 0 ]; do
  case "$1" in
    --profile) [ $# -ge 2 ] || usage; PROFILE=$2; shift 2 ;;
    --route) [ $# -ge 2 ] || usage; ROUTE=$2; shift 2 ;;
    --*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 4 ] || usage
SRC=$1 DST=$2 IN=$3 OUT=$4
case "$ROUTE" in
  walker|inhost) : "${PROFILE:=acad2018}" ;;
  vba) : "${PROFILE:=bricscad-v20}" ;;
  macro) : "${PROFILE:=mstn-v8i}" ;;
  *) usage ;;
esac
# Paths are the caller's.
case "$IN" in /*) ;; *) IN="$CALLER_DIR/$IN" ;; esac
case "$OUT" in /*) ;; *) OUT="$CALLER_DIR/$OUT" ;; esac
[ -f "$IN" ] || { echo "$IN: no such drawing" >&2; exit 2; }

BUILD=${DORVIK_BUILD_DIR:-build-release}
BIN="$BUILD/bin"
if [ ! -x "$BIN/cadhost" ] || [ ! -x "$BIN/cad-demo-run" ] || [ ! -f "$BIN/Transf/proj.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target cad-demo-run cadhost Karvex dorvik_resources
fi
BIN=$(cd "$BIN" && pwd)
if [ "$ROUTE" = inhost ] && [ ! -f "$BIN/DorvikLib64.so" ]; then
  echo "The in-host route needs $BIN/DorvikLib64.so, which is not built yet." >&2
  exit 1
fi

PROFILE_FILE=$PROFILE
[ -f "$PROFILE_FILE" ] || PROFILE_FILE="$BIN/cadhost-profiles/$PROFILE.ini"
[ -f "$PROFILE_FILE" ] || { echo "$PROFILE: no such cadhost profile" >&2; exit 2; }
case "$(sed -n 's/^Family=//p' "$PROFILE_FILE" | tr -d '\r' | head -n 1)" in
  AutoCAD) PLATFORM=12 ;;
  IntelliCAD) PLATFORM=21 ;;
  MicroStation) PLATFORM=2 ;;
  *) echo "$PROFILE: the demonstration runs on the AutoCAD, IntelliCAD and MicroStation families" >&2; exit 2 ;;
esac

# Both programs meet in a scratch session; the user's own settings stay untouched.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/dorvik-cad-demo.XXXXXX")
CAD_PID=""
cleanup() {
  [ -z "$CAD_PID" ] || kill "$CAD_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
for d in run tmp config data common reg-user reg-machine; do mkdir -p "$WORK/$d"; done
chmod 700 "$WORK/run" "$WORK/tmp"
export DORVIK_RUNTIME_DIR="$WORK/run" DORVIK_TEMP_DIR="$WORK/tmp" XDG_CONFIG_HOME="$WORK/config" \
  XDG_DATA_HOME="$WORK/data" XDG_DATA_DIRS="$WORK/common" DORVIK_REGISTRY_USER="$WORK/reg-user" \
  DORVIK_REGISTRY_MACHINE="$WORK/reg-machine" XDG_RUNTIME_DIR="$WORK" QT_QPA_PLATFORM=offscreen \
  QT_LOGGING_RULES="qt.qpa.*=false"

# The CAD-side VBA project that holds the transform macro.
echo "Velmor VBA project" >"$WORK/Velmor.dvb"
rm -f "$OUT"
"$BIN/cadhost" --profile "$PROFILE_FILE" --drawing "$IN" --save "$OUT" --journal "$WORK/journal.jsonl" \
  --serve >"$WORK/cadhost.out" 2>"$WORK/cadhost.err" &
CAD_PID=$!
tries=0
until grep -q '^ready ' "$WORK/cadhost.out" 2>/dev/null; do
  if ! kill -0 "$CAD_PID" 2>/dev/null || [ "$tries" -ge 300 ]; then
    echo "The simulated CAD program did not start:" >&2
    cat "$WORK/cadhost.err" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
echo "$PROFILE serves $IN; transforming it from $SRC to $DST by the $ROUTE route"

status=0
"$BIN/cad-demo-run" --cad-platform "$PLATFORM" --route "$ROUTE" --vba-project "$WORK/Velmor.dvb" "$SRC" "$DST" ||
  status=$?

# The CAD program saves the drawing as it ends.
kill -TERM "$CAD_PID"
cad_status=0
wait "$CAD_PID" || cad_status=$?
CAD_PID=""
if [ "$status" -ne 0 ]; then
  echo "The drawing was not transformed (exit status $status)." >&2
  exit 1
fi
if [ "$cad_status" -ne 0 ] || [ ! -s "$OUT" ]; then
  echo "The simulated CAD program did not save $OUT (exit status $cad_status):" >&2
  cat "$WORK/cadhost.err" >&2
  exit 1
fi
# The saved drawing against the DXF transformer's result on the same file.
if ! "$BIN/cad-demo-run" --compare "$SRC" "$DST" "$IN" "$OUT"; then
  echo "The saved drawing $OUT is wrong." >&2
  exit 1
fi
echo "Transformed and saved: $OUT"
