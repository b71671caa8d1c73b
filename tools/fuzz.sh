#!/bin/sh
# Builds the libFuzzer targets in their own clang build folder and runs
# each for a bounded time from its seed corpus in fuzz/corpus/<target>.
#   tools/fuzz.sh [seconds-per-target [target...]]
# Environment: DORVIK_FUZZ_BUILD (folder, default build-fuzz),
# DORVIK_FUZZ_JOBS (build jobs, default 3), DORVIK_FUZZ_CORPUS (a folder
# that keeps the grown corpus between runs; default a scratch folder),
# DORVIK_FUZZ_SEED (a fixed seed makes a run repeat the same inputs, so a
# shorter run tries a part of what a longer one tried; default random).
# A crash, leak, sanitizer report, time-out or broken invariant fails the
# run; the input is kept as <build>/fuzz/<target>-crash-*.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-15}
[ $# -gt 0 ] && shift
build=${DORVIK_FUZZ_BUILD:-build-fuzz}
jobs=${DORVIK_FUZZ_JOBS:-3}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DDORVIK_FUZZ=ON -DDORVIK_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j"$jobs" --target fuzzers

targets="$*"
if [ -z "$targets" ]; then
    targets=$(for f in fuzz/fuzz_*.cpp; do basename "$f" .cpp; done)
fi
# In memory where it can be: the targets write and sync files per input.
scratch=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
# The targets' own scratch folders go inside it (a crash cannot clean up).
mkdir -p "$scratch/tmp"
failed=""
for t in $targets; do
    grown=${DORVIK_FUZZ_CORPUS:+$DORVIK_FUZZ_CORPUS/$t}
    grown=${grown:-$scratch/$t}
    mkdir -p "$grown" "fuzz/corpus/$t"
    log="$build/fuzz/$t.log"
    printf '%s: %ss ... ' "$t" "$seconds"
    # New inputs go to the first folder; the kept seeds are only read.
    if TMPDIR="$scratch/tmp" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions="$PWD/fuzz/lsan.supp" \
        "$build/fuzz/$t" ${DORVIK_FUZZ_SEED:+-seed=$DORVIK_FUZZ_SEED} -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz/$t-" "$grown" "fuzz/corpus/$t" >"$log" 2>&1; then
        grep -m1 'stat::number_of_executed_units' "$log" | sed 's/.*: *//; s/$/ runs, ok/'
    else
        echo "FAILED (see $log)"
        tail -n 40 "$log"
        failed="$failed $t"
    fi
done
if [ -n "$failed" ]; then
    echo "fuzz targets failed:$failed"
    exit 1
fi
