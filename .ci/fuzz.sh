#!/usr/bin/env bash
# CI: builds the libFuzzer targets with clang (ASan and UBSan) and runs every
# target for a bounded time; fails on any finding. FUZZ_TOTAL_SECONDS bounds
# the fuzzing time as a whole (default 300, at most 600); FUZZ_JOBS targets run
# at once (default half the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=14
total=${FUZZ_TOTAL_SECONDS:-300}
[ "$total" -le 600 ] || total=600
jobs=${FUZZ_JOBS:-$(($(nproc) / 2))}
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le "$targets" ] || jobs=$targets
rounds=$(((targets + jobs - 1) / jobs))
seconds=$((total / rounds))
[ "$seconds" -ge 10 ] || seconds=10

echo "== fuzz targets (clang, ASan, UBSan)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARIL_WERROR=ON \
  -DTESSARIL_BUILD_FUZZ=ON -DTESSARIL_BUILD_TESTS=OFF -DTESSARIL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_all
echo "== fuzzing: $targets targets, $seconds s each, $jobs at once"
fuzz/run.sh -j "$jobs" -b build-fuzz "$seconds"
