#!/usr/bin/env bash
# The README's pictures: builds the program's picture host and the simulated incubator,
# starts the simulator with the demonstration scenario on a pseudo-terminal, runs the
# program on the offscreen platform against it and saves docs/current-default.png,
# docs/current-1920.png and docs/trend.png.
#
# Usage: scripts/screenshots.sh [build-dir]   (default build/screens)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/screens}"
jobs="${TEPORA_JOBS:-4}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEPORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target tepora-screenshots tepora-sim
bin="$build/bin"

# A scratch folder of a fixed name, as its data file's name shows in the pictures.
work="${TMPDIR:-/tmp}/tepora-screens"
rm -rf "$work"
mkdir -p "$work"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

link="$work/ttyINC0"
"$bin/tepora-sim" --link "$link" --scenario "$root/docs/demo.scenario" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/sim.out" ] && [ -e "$link" ] && break
  sleep 0.05
done
if [ ! -e "$link" ]; then
  echo "The simulator did not start:"; cat "$work/sim.err"; exit 1
fi

# The program's files in the scratch folder: the example settings with COM1 at the link.
cp "$root/docs/tepora.example.Ini" "$work/tepora.Ini"
if grep -qi '^COM1=' "$work/tepora.Ini"; then
  sed -i "s|^[Cc][Oo][Mm]1=.*|COM1=$link\r|" "$work/tepora.Ini"
else
  printf '[Ports]\r\nCOM1=%s\r\n' "$link" >> "$work/tepora.Ini"
fi

mkdir -p "$root/docs"
# The Current page once the values are in (before the scenario's first alarm at 20 s),
# the Trend page once the scenario's tour (door, offline agitator, speed and temperature
# excursions, up to 130 s) has been drawn.
QT_QPA_PLATFORM=offscreen "$bin/tepora-screenshots" --exe "$work/tepora" \
  --shot "12:Current:default:$root/docs/current-default.png" \
  --shot "13:Current:1920x1080:$root/docs/current-1920.png" \
  --shot "140:Trend:default:$root/docs/trend.png"
ls -l "$root/docs/current-default.png" "$root/docs/current-1920.png" "$root/docs/trend.png"
