#!/usr/bin/env bash
# Runs every fuzz target for a while under AddressSanitizer and
# UndefinedBehaviorSanitizer: `bash scripts/fuzz.sh [seconds per target]`
# (60 by default). Each target starts from a copy of its seeds in
# fuzz/corpus/<target>/, so the repository is never written; what it adds and
# any input that broke it stay in build-fuzz/runs/<target>/. Fails when any
# target finds a crash, a leak, a hang or a broken property.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/setup.sh

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DPLATEFIELD_FUZZ=ON -DPLATEFIELD_BENCH=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target fuzzers

failed=()
for seeds in fuzz/corpus/*/; do
    name="$(basename "$seeds")"
    fuzzer="build-fuzz/fuzz/${name}_fuzzer"
    if [ ! -x "$fuzzer" ]; then
        echo "$name: no fuzzer built for these seeds"
        failed+=("$name")
        continue
    fi
    run="build-fuzz/runs/$name"
    rm -rf "$run"
    mkdir -p "$run/corpus" "$run/findings"
    cp "$seeds"* "$run/corpus/"
    # A single input running 20 s is a hang. Inputs stay short: every
    # property holds character by character or row by row, and long inputs
    # only slow the runs. Under AddressSanitizer a run's memory grows to some
    # 800 MB in five minutes (its quarantine of freed memory alone takes
    # 256 MB), so the limit is set well above libFuzzer's default of 2 GB,
    # lest a long run report that growth as running out of memory.
    if "$fuzzer" -max_total_time="$seconds" -timeout=20 -max_len=1024 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$run/findings/" "$run/corpus" >"$run/log" 2>&1; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")"
        rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$run/log")"
        echo "$name: ${seconds} s, $runs inputs ($rate/s), no finding"
    else
        echo "$name: FOUND A PROBLEM (input in $run/findings/)"
        grep -E -A12 "property broken|ERROR:|runtime error" "$run/log" | head -40 || tail -40 "$run/log"
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing failed: ${failed[*]}"
    exit 1
fi
