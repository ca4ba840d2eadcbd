#!/usr/bin/env bash
# Checks an installed Tessaril as its users meet it: find_package with the
# exact version, a build through pkg-config, only public headers installed,
# and a shared library that exports the public classes only.
# Usage: check.sh PREFIX BUILD_DIR
set -euo pipefail
prefix=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$build"

echo "-- find_package(Tessaril 2.0.2.19 EXACT)"
cmake -S "$here" -B "$build/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$build/cmake" >/dev/null
"$build/cmake/consumer"

echo "-- pkg-config"
pc=$(dirname "$(find "$prefix" -name tessaril.pc | head -n 1)")
[ "$(PKG_CONFIG_PATH=$pc pkg-config --modversion tessaril)" = 2.0.2.19 ]
# shellcheck disable=SC2046
g++ -std=c++20 -Wall -Wextra -Werror "$here/main.cpp" -o "$build/pkg-consumer" \
  $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs --static tessaril)
LD_LIBRARY_PATH=$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir tessaril) "$build/pkg-consumer"

echo "-- installed headers"
headers=$(cd "$prefix/include/tessaril" && ls)
[ "$headers" = "$(cd "$here/../../include/tessaril" && ls)" ] || { echo "installed headers: $headers"; exit 1; }

shared=$(find "$prefix" -name 'libtessaril.so.*' -type f | head -n 1)
if [ -n "$shared" ]; then
  echo "-- exported symbols of $(basename "$shared")"
  exported=$(nm -DC --defined-only "$shared")
  public='Farrowin::(Platform::(Text|Exception|IDisposable)|Security::Cryptography::Tessaril)\b'
  outside=$(grep -Ev " (typeinfo (name )?for |vtable for )?$public" <<<"$exported" || true)
  [ -z "$outside" ] || { echo "exported beyond the public classes:"; echo "$outside"; exit 1; }
  for hidden in TryLoadPutty TryLoadMore cipher_init b64_ntop _open Buffer; do
    ! grep -q "$hidden" <<<"$exported" || { echo "exports $hidden"; exit 1; }
  done
  grep -q 'Tessaril::Load(' <<<"$exported" || { echo "Load is not exported"; exit 1; }
fi
echo "installed package works"
