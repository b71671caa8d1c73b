#!/bin/sh
# The CAD link at work on this system: the simulated CAD program opens a
# drawing, Dorvik (headless) connects to it as the window does (the first
# connection recognises the product), transforms it from the CAD tab from
# SRC to DST, and the drawing is saved as OUT.dxf.
#
#   tools/cad-demo.sh [--profile NAME] [--route inhost|walker|vba|macro] [--cad-platform N]
#                     SRC DST IN.dxf OUT.dxf [IN2.dxf OUT2.dxf ...]
#
# Routes: walker (the object-model walker, default profile acad2018), vba
# (the CAD's VBA macro, bricscad-v11; the project is the one the first
# connection finds for the product: none for most AutoCADs and some
# IntelliCADs, which take no VBA route), inhost (the in-host library
# DorvikLib64.so, acad2018; needs the library in the program folder),
# macro (the MicroStation BASIC macro, mstn-v8i). --cad-platform presets
# the platform as Dorvik's "/cad:N" does (12 AutoCAD, 21 IntelliCAD, 2
# MicroStation); without it the platform is detected. With more than one
# pair the OUT files (copies of the IN files) go on the CAD tab's list
# ("Lista plików"): each is opened in the CAD, transformed and saved in
# its place. Programs come from build-release/bin, or from the build
# folder that DORVIK_BUILD_DIR names (built there when missing). Exit
# status 0 only when every drawing was transformed and saved, and every
# point of its model space lies within 2 mm of where Dorvik's DXF
# transformer puts it on the same file; a run that left entities
# untransformed prints how many and of which kinds ("Obiekty pozostawione
# bez zmian: N (...)") and exits 1. Real drawings of another producer to
# try: tests/app/data/cad-kinds/*.dxf (R12, R2000, R2018).
set -eu
CALLER_DIR=$PWD
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [--profile NAME] [--route inhost|walker|vba|macro] [--cad-platform N]" \
    "SRC DST IN.dxf OUT.dxf [IN2.dxf OUT2.dxf ...]" >&2
  exit 2
}

PROFILE=""
ROUTE=walker
PRESET=""
while [ $# -gt 0 ]; do
  case "$1" in
    --profile) [ $# -ge 2 ] || usage; PROFILE=$2; shift 2 ;;
    --route) [ $# -ge 2 ] || usage; ROUTE=$2; shift 2 ;;
    --cad-platform) [ $# -ge 2 ] || usage; PRESET=$2; shift 2 ;;
    --*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 4 ] && [ $(($# % 2)) -eq 0 ] || usage
SRC=$1 DST=$2
shift 2
case "$ROUTE" in
  walker|inhost) : "${PROFILE:=acad2018}" ;;
  vba) : "${PROFILE:=bricscad-v11}" ;;
  macro) : "${PROFILE:=mstn-v8i}" ;;
  *) usage ;;
esac
# The pairs, paths the caller's: IN_n and OUT_n, PAIRS of them.
PAIRS=0
while [ $# -gt 0 ]; do
  i=$1 o=$2
  shift 2
  case "$i" in /*) ;; *) i="$CALLER_DIR/$i" ;; esac
  case "$o" in /*) ;; *) o="$CALLER_DIR/$o" ;; esac
  [ -f "$i" ] || { echo "$i: no such drawing" >&2; exit 2; }
  PAIRS=$((PAIRS + 1))
  eval "IN_$PAIRS=\$i OUT_$PAIRS=\$o"
done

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
  AutoCAD|IntelliCAD|MicroStation) ;;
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

# Dorvik's CAD-side VBA projects of every kind, where the first connection
# looks for them (the common application data folder).
PROJECTS="$WORK/common/Pellwick Shared/Velmor"
mkdir -p "$PROJECTS"
for p in Velmor_1_2.dvb Velmor_1_Brics11_2.dvb Velmor_1_Brics12_2.dvb Velmor_1_5.zvb Velmor_1_3.vbi \
  Velmor_1_gstar2012_3.vbi Velmor_1_proge.vbi Velmor_1_proge2013_2.vbi; do
  echo "Velmor VBA project" >"$PROJECTS/$p"
done

# One drawing: the active one, saved as OUT when the CAD program ends. A
# list: the OUT files are copies of the IN files, transformed in place; the
# CAD program starts on the first.
set -- --route "$ROUTE"
[ -z "$PRESET" ] || set -- "$@" --cad-platform "$PRESET"
set -- "$@" "$SRC" "$DST"
if [ "$PAIRS" -gt 1 ]; then
  n=1
  while [ "$n" -le "$PAIRS" ]; do
    eval "i=\$IN_$n o=\$OUT_$n"
    cp "$i" "$o"
    set -- "$@" "$o"
    n=$((n + 1))
  done
  SERVED=$OUT_1 SAVE=""
else
  rm -f "$OUT_1"
  SERVED=$IN_1 SAVE=$OUT_1
fi
"$BIN/cadhost" --profile "$PROFILE_FILE" --drawing "$SERVED" ${SAVE:+--save "$SAVE"} --journal "$WORK/journal.jsonl" \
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
echo "$PROFILE serves $SERVED; transforming from $SRC to $DST by the $ROUTE route"

status=0
"$BIN/cad-demo-run" "$@" || status=$?

# The CAD program saves the drawing as it ends.
kill -TERM "$CAD_PID"
cad_status=0
wait "$CAD_PID" || cad_status=$?
CAD_PID=""
if [ "$status" -ne 0 ]; then
  echo "The drawing was not transformed (exit status $status)." >&2
  exit 1
fi
if [ "$cad_status" -ne 0 ] || [ ! -s "$OUT_1" ]; then
  echo "The simulated CAD program did not save $OUT_1 (exit status $cad_status):" >&2
  cat "$WORK/cadhost.err" >&2
  exit 1
fi
# Each saved drawing against the DXF transformer's result on its file.
n=1
while [ "$n" -le "$PAIRS" ]; do
  eval "i=\$IN_$n o=\$OUT_$n"
  n=$((n + 1))
  if ! "$BIN/cad-demo-run" --compare "$SRC" "$DST" "$i" "$o"; then
    echo "The saved drawing $o is wrong." >&2
    exit 1
  fi
  echo "Transformed and saved: $o"
done
