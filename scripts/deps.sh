#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools behind the
# fixtures need, when they are missing, and says which and what for. When
# another package installation holds apt's or dpkg's lock (a new machine's
# unattended upgrades, say), it waits for it for up to five minutes.
set -euo pipefail

# package, what it is for
declare -A purpose=(
  [cmake]="build"
  [make]="build"
  [g++]="build"
  [libssl-dev]="build: OpenSSL 3 libcrypto and its headers"
  [pkg-config]="CI: the pkg-config check of an installed copy"
  [libgtest-dev]="tests"
  [openssl]="tests: the oracle for PEM fixtures"
  [openssh-client]="tests: ssh-keygen, the oracle for public-key lines"
  [putty-tools]="tests: puttygen, the oracle for PuTTY and SSH2 files"
  [libbenchmark-dev]="benchmarks"
  [clang]="fuzz targets"
  [libclang-rt-dev]="fuzz targets: libFuzzer and the sanitizer runtimes"
  [valgrind]="CI: leak checks"
)
packages=(cmake make g++ libssl-dev pkg-config libgtest-dev openssl openssh-client putty-tools libbenchmark-dev
  clang libclang-rt-dev valgrind)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
wait_seconds=300

# apt-get, retried while a lock is held. DPkg::Lock::Timeout makes apt-get
# wait for dpkg's lock by itself; the lists lock of `update` and the
# archives lock are not covered by it, hence the loop.
apt_get() {
  local log waited=0
  log=$(mktemp)
  while true; do
    if $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$wait_seconds "$@" 2>"$log"; then
      rm -f "$log"
      return 0
    fi
    if grep -qE 'Could not get lock|Unable to acquire|Unable to lock' "$log" && [ $waited -lt $wait_seconds ]; then
      [ $waited -gt 0 ] || echo "waiting for the package lock: $(grep -m 1 -E 'lock' "$log")"
      sleep 5
      waited=$((waited + 5))
      continue
    fi
    cat "$log" >&2
    rm -f "$log"
    return 1
  done
}

echo "installing ${#missing[@]} Debian package(s):"
for p in "${missing[@]}"; do
  printf '  %-18s %s\n' "$p" "${purpose[$p]}"
done
apt_get update -qq
apt_get install -y -qq "${missing[@]}" >/dev/null
echo "installed: ${missing[*]}"
