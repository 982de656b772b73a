#!/usr/bin/env bash
# Build the release tree and make the Debian package from it (build/release/*.deb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="$root/build/release"
"$root/scripts/build.sh" "$build" -DTEPORA_BUILD_TESTS=OFF -DTEPORA_BUILD_BENCH=OFF
(cd "$build" && cpack -G DEB)
ls "$build"/tepora_*.deb
# The package's own check: lintian's errors fail the build of the package.
if command -v lintian > /dev/null; then
  lintian --fail-on error "$build"/tepora_*.deb
fi
