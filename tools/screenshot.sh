#!/bin/sh
# Screenshots of every tab of the main window, taken under Xvfb, as PNG
# files in the folder given (default: <build>/screenshots), for a person
# to check that nothing is cut off and the Polish characters are right.
set -e
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
BUILD=${DORVIK_BUILD_DIR:-build-release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target tst_mainwindow_look dorvik_resources
OUT=${1:-$BUILD/screenshots}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/dorvik-shots.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
HOME="$SCRATCH" XDG_RUNTIME_DIR="$SCRATCH" QT_QPA_PLATFORM=xcb DORVIK_SCREENSHOT_DIR="$OUT" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD/bin/tst_mainwindow_look"
echo "Screenshots in $OUT:"
ls "$OUT"/*.png
