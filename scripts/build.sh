#!/usr/bin/env bash
# Configure and build one tree. Usage: build.sh <build-dir> [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ]; then
  echo "usage: scripts/build.sh <build-dir> [cmake options...]  (TEPORA_JOBS: parallel jobs)" >&2
  exit 2
fi
dir="$1"; shift
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" --parallel "${TEPORA_JOBS:-$(nproc)}"
