#!/bin/sh
# Installs what is missing, builds Dorvik and starts it. With a display
# ($DISPLAY or $WAYLAND_DISPLAY) the window opens; without one the
# command-line batch transforms the sample coordinate file from 1992 into
# 2000/7 and shows where the result went and its first lines.
set -e
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
BUILD=${DORVIK_BUILD_DIR:-build-release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target Dorvik dorvik_resources
BIN="$BUILD/bin"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN/Dorvik" "$@"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/dorvik-demo.XXXXXX")
SRC="$WORK/punkty_1992.txt"
DST="$WORK/punkty_2000_7.txt"
cp "$BIN/samples/punkty_1992.txt" "$SRC"
echo "No display: transforming $SRC from 1992 into 2000/7"
status=0
[ -n "${XDG_RUNTIME_DIR:-}" ] || export XDG_RUNTIME_DIR="$WORK"
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.qpa.*=false" "$BIN/Dorvik" "/srcproj:1992" "/dstproj:2000/7" \
  "/srcfile:$SRC" "/dstfile:$DST" || status=$?
if [ "$status" -ne 0 ]; then
  echo "The transformation failed (exit status $status); see the messages above." >&2
  exit "$status"
fi
echo "Result: $DST"
head -n 5 "$DST"
