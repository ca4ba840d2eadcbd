#!/usr/bin/env bash
# Rebuilds the seed corpora under fuzz/corpus/ from the fixtures in tests/data/
# (run after fixtures change; the corpora are committed, so CI needs no Python).
set -euo pipefail
cd "$(dirname "$0")"
python3 make_corpora.py
