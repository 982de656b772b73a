#!/usr/bin/env bash
# Install what is missing, build, and run every test: all tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the threaded ones again under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

status=0
echo "== Build and test: AddressSanitizer + UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build/asan" -DTEPORA_SANITIZE=address -DTEPORA_BUILD_BENCH=OFF
(cd "$root/build/asan" && ctest --output-on-failure --timeout 600 -j "${TEPORA_JOBS:-$(nproc)}") || status=1

echo "== Build and test: ThreadSanitizer (threaded tests)"
"$root/scripts/build.sh" "$root/build/tsan" -DTEPORA_SANITIZE=thread -DTEPORA_BUILD_GUI=OFF \
  -DTEPORA_BUILD_BENCH=OFF
(cd "$root/build/tsan" && ctest --output-on-failure --timeout 600 -L threaded -j "${TEPORA_JOBS:-$(nproc)}") || status=1

if [ $status -ne 0 ]; then
  echo "TESTS FAILED"
else
  echo "ALL TESTS PASSED"
fi
exit $status
