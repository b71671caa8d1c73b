#!/bin/sh
# Installs what is missing, checks the includes between folders
# (tools/include_folders.py), builds and runs every test: a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, an optimised build, and a
# short run of every fuzz target. On a machine with fewer than 4 cores the
# optimised build and the fuzz run are left out unless DORVIK_FULL_TEST=1,
# so the run stays within its time; DORVIK_FULL_TEST=0 leaves them out
# anywhere. The last line sums up every build: its build and test times,
# the tests run and failed.
set -e
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
JOBS=$(nproc)
FULL=${DORVIK_FULL_TEST:-auto}
if [ "$FULL" = auto ]; then
  if [ "$JOBS" -ge 4 ]; then FULL=1; else FULL=0; fi
fi

TOTALS=""
FAILED=0
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT INT TERM

echo "== include_folders.py"
if ! python3 tools/include_folders.py; then
  TOTALS="$TOTALS; include_folders.py failed"
  FAILED=1
fi

# run_suite DIR CMAKE-ARGS...: configures, builds and tests one build
# folder and adds its figures to TOTALS; a failure is remembered, the
# other builds still run.
run_suite() {
  dir=$1; shift
  echo "== $dir"
  start=$(date +%s)
  if ! { cmake -S . -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir" -j "$JOBS"; }; then
    TOTALS="$TOTALS; $dir: build failed after $(($(date +%s) - start)) s"
    FAILED=1
    return
  fi
  built=$(date +%s)
  status=0
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" 2>&1 | tee "$LOG" || true
  # ctest's summary: "100% tests passed, 0 tests failed out of 612".
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$LOG" | tail -1)
  total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
  failed=$(echo "$summary" | sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/')
  if [ -z "$summary" ]; then
    total="?" failed="?" status=1
  elif [ "$failed" -ne 0 ]; then
    status=1
  fi
  [ "$status" -eq 0 ] || FAILED=1
  TOTALS="$TOTALS; $dir: build $((built - start)) s, tests $(($(date +%s) - built)) s, $total tests, $failed failed"
}

# clang compiles the sanitizer build in about 60 % of g++'s time (its
# stack traces need llvm-symbolizer); the optimised build stays with g++.
run_suite build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DDORVIK_SANITIZE=ON -DDORVIK_BENCH=OFF
if [ "$FULL" = 1 ]; then
  run_suite build-release -DCMAKE_BUILD_TYPE=Release
  echo "== fuzz targets"
  # A fixed seed: what this run tries was tried by the longer runs before
  # a change lands (tools/fuzz.sh by hand explores with random seeds).
  if ! DORVIK_FUZZ_SEED=${DORVIK_FUZZ_SEED:-1} DORVIK_FUZZ_JOBS=$JOBS sh tools/fuzz.sh "${DORVIK_FUZZ_SECONDS:-10}"; then
    TOTALS="$TOTALS; fuzz targets failed"
    FAILED=1
  fi
fi
echo "== totals:${TOTALS#;}"
exit $FAILED
