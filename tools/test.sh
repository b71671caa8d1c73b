#!/bin/sh
# Installs what is missing, builds and runs every test: an optimised build,
# then a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
JOBS=$(nproc)
run_suite() {
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}
run_suite build-release -DCMAKE_BUILD_TYPE=Release
if [ "${DORVIK_SKIP_SANITIZE:-0}" != 1 ]; then
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DDORVIK_SANITIZE=ON -DDORVIK_BENCH=OFF
fi
