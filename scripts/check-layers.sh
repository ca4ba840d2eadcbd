#!/usr/bin/env bash
# Every include of the library points down: platform < core < pem, readers
# < keystore; pem and readers never include each other; the public headers
# under include/tessaril include only each other. Prints each include that
# breaks this and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
  [platform]="platform tessaril"
  [core]="platform core tessaril"
  [pem]="platform core pem tessaril"
  [readers]="platform core readers tessaril"
  [keystore]="platform core pem readers keystore tessaril"
  [include/tessaril]="tessaril"
)
status=0
for room in "${!allowed[@]}"; do
  for file in "$room"/*.h "$room"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r target; do
      top=${target%%/*}
      if [[ " ${allowed[$room]} " != *" $top "* ]]; then
        echo "$file includes $target"
        status=1
      fi
    done < <(sed -n 's/^#include ["<]\([a-z]*\/[^">]*\)[">].*/\1/p' "$file" | grep -v '^openssl/\|^sys/\|^gtest/\|^benchmark/' || true)
  done
done
exit $status
