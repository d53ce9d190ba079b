#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each from its seed corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 8); TARGET names such as line_reader_fuzz (default: all).
# The corpus is copied to a temporary folder, so the tree is never written; a crashing
# input is kept in build-fuzz/artifacts/<target>/. Exits non-zero when any target fails.
# Needs clang and its runtime libraries (libclang-rt-N-dev; scripts/dev.sh installs them).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz
seconds=${1:-8}
shift || true
# shellcheck source=scripts/jobs.sh
. "$root/scripts/jobs.sh"
jobs=$(build_jobs)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPELMARK_FUZZ=ON -DPELMARK_BUILD_TESTS=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
fi
cmake --build "$build" -j"$jobs" --target fuzzers

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in "${targets[@]}"; do
    work=$(mktemp -d "${TMPDIR:-/tmp}/pelmark-fuzz-XXXXXX")
    corpus=$work/corpus
    mkdir -p "$corpus" "$work/tmp"
    cp -R "$root/fuzz/corpus/$target/." "$corpus/"
    artifacts=$build/artifacts/$target
    mkdir -p "$artifacts"
    echo "== $target: $seconds s"
    if ! TMPDIR=$work/tmp "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
            "$corpus" 2>"$build/$target.log"; then
        tail -n 40 "$build/$target.log"
        failed+=("$target")
    else
        grep -E "^stat::number_of_executed_units|^Done" "$build/$target.log" || true
    fi
    rm -rf "$work"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $build/artifacts)"
    exit 1
fi
echo "fuzzing: ${#targets[@]} targets, no faults"
