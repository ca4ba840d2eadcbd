#!/usr/bin/env bash
# Runs every fuzz target (or those named) for a bounded time and fails on any
# finding: a crash, a sanitizer report, a leak, a broken promise checked by the
# harness, a timeout or running out of memory.
#
#   fuzz/run.sh [-j JOBS] [-b BUILD_DIR] [-o OUT_DIR] SECONDS [TARGET...]
#
# SECONDS is the time of each target; JOBS targets run at once (default 1).
# The inputs kept in fuzz/regressions/<target>/ are run first. The seeds in
# fuzz/corpus/<target>/ are only read; what the fuzzer adds goes to
# OUT_DIR/corpus/<target>/ (kept when -o is given, so that a later run goes on
# from it), with logs in OUT_DIR/logs/ and crashing inputs in OUT_DIR/artifacts/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

jobs=1
build="$root/build-fuzz"
out=""
while getopts "j:b:o:" option; do
  case $option in
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ]; then
  echo "usage: $0 [-j JOBS] [-b BUILD_DIR] [-o OUT_DIR] SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
all_targets=(load_ssh1 load_putty load_vandyke load_sshcom load_all ssh1_plain putty_plain vandyke_plain
  sshcom_plain xml private_key base64 buffer pem_direct)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

keep=1
if [ -z "$out" ]; then
  out=$(mktemp -d "${TMPDIR:-/tmp}/tessaril-fuzz-run.XXXXXX")
  keep=0
fi
mkdir -p "$out/logs" "$out/artifacts" "$out/corpus"
# Each process writes its inputs to a scratch directory of its own under here.
scratch_base=/dev/shm
[ -w "$scratch_base" ] || scratch_base=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$scratch_base/tessaril-fuzz-scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TESSARIL_FUZZ_SCRATCH="$scratch"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

max_len() {
  case $1 in
    load_* | xml | base64 | pem_direct) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

run_target() {
  local target=$1
  local binary="$build/fuzz/fuzz_$target"
  local log="$out/logs/$target.log"
  local corpus="$out/corpus/$target"
  local seeds="$here/corpus/$target"
  local regressions="$here/regressions/$target"
  local dict="$here/dict/$target.dict"
  mkdir -p "$corpus"
  if [ ! -x "$binary" ]; then
    echo "missing $binary (build the fuzz_all target)" >"$log"
    return 1
  fi
  : >"$log"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    "$binary" -rss_limit_mb=2048 -timeout=60 "$regressions"/* >>"$log" 2>&1 || return 1
  fi
  local options=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 -max_len="$(max_len "$target")"
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-")
  [ -f "$dict" ] && options+=(-dict="$dict")
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  "$binary" "${options[@]}" "${dirs[@]}" >>"$log" 2>&1
}

declare -A status
running=0
for target in "${targets[@]}"; do
  while [ "$running" -ge "$jobs" ]; do
    wait -n || true
    running=$((running - 1))
  done
  (
    if run_target "$target"; then echo 0 >"$out/logs/$target.status"; else echo 1 >"$out/logs/$target.status"; fi
  ) &
  running=$((running + 1))
done
wait

failed=0
printf '%-14s %6s %12s %8s %8s %s\n' target result executions cov ft corpus
for target in "${targets[@]}"; do
  log="$out/logs/$target.log"
  result=ok
  [ "$(cat "$out/logs/$target.status" 2>/dev/null)" = 0 ] || result=FAIL
  if ls "$out/artifacts/$target-"* >/dev/null 2>&1; then result=FAIL; fi
  [ "$result" = ok ] || failed=1
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  units=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")
  printf '%-14s %6s %12s %8s %8s %s\n' "$target" "$result" "${execs:--}" "${cov:--}" "${ft:--}" "${units:--}"
  if [ "$result" != ok ]; then
    echo "---- $log (end)"
    grep -E 'FINDING|ERROR|SUMMARY|runtime error|Test unit written|leak' "$log" | head -20 || true
    tail -30 "$log"
  fi
done
if [ "$keep" = 0 ] && [ "$failed" = 0 ]; then
  rm -rf "$out"
else
  echo "logs, corpora and artifacts: $out"
fi
exit "$failed"
