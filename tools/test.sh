#!/bin/sh
# Installs what is missing, builds and runs every test: a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, an optimised build, and a
# short run of every fuzz target. On a machine with fewer than 4 cores the
# optimised build and the fuzz run are left out unless DORVIK_FULL_TEST=1,
# so the run stays within its time; DORVIK_FULL_TEST=0 leaves them out
# anywhere.
set -e
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
JOBS=$(nproc)
FULL=${DORVIK_FULL_TEST:-auto}
if [ "$FULL" = auto ]; then
  if [ "$JOBS" -ge 4 ]; then FULL=1; else FULL=0; fi
fi

run_suite() {
  dir=$1; shift
  echo "== $dir"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}

run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DDORVIK_SANITIZE=ON -DDORVIK_BENCH=OFF
if [ "$FULL" = 1 ]; then
  run_suite build-release -DCMAKE_BUILD_TYPE=Release
  echo "== fuzz targets"
  # A fixed seed: what this run tries was tried by the longer runs before
  # a change lands (tools/fuzz.sh by hand explores with random seeds).
  DORVIK_FUZZ_SEED=${DORVIK_FUZZ_SEED:-1} DORVIK_FUZZ_JOBS=$JOBS sh tools/fuzz.sh "${DORVIK_FUZZ_SECONDS:-10}"
fi
