#!/usr/bin/env bash
# CI: the reader tests under valgrind's memcheck, failing on any memory error
# and on any definite leak (OpenSSL's process-wide tables stay reachable and
# are not counted). Uses its own plain Debug build (no sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
tests=(ssh1_test putty_test vandyke_test sshcom_test tessaril_test)

echo "== build for valgrind"
cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Debug -DTESSARIL_WERROR=ON -DTESSARIL_BUILD_EXAMPLES=OFF >/dev/null
present=()
for t in "${tests[@]}"; do
  [ -f "tests/$t.cpp" ] && present+=("$t")
done
cmake --build build-valgrind -j"$(nproc)" --target "${present[@]}"

echo "== valgrind: ${present[*]}"
logs=$(mktemp -d)
pids=()
for t in "${present[@]}"; do
  valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1 --quiet \
    --log-file="$logs/$t.valgrind" "build-valgrind/tests/$t" --gtest_brief=1 >"$logs/$t.out" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!present[@]}"; do
  t=${present[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: clean"
  else
    echo "$t: FAILED"
    tail -20 "$logs/$t.out"
    cat "$logs/$t.valgrind"
    failed=1
  fi
done
rm -rf "$logs"
exit "$failed"
