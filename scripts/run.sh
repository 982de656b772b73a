#!/usr/bin/env bash
# Install what is missing, build the program and the simulated incubator, start the
# simulator on a pseudo-terminal, point the program's COM1 at it and start the program.
# The simulator stops when the program ends.
#
# From a second terminal, while the program runs:
#   ./scripts/run.sh --sim stop    unplug the simulated incubator (ends it, removes its link)
#   ./scripts/run.sh --sim start   plug a new one in at the same link
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
demo="$root/build/demo"
link="$demo/ttyINC0"
bin="$root/build/release/bin"

start_sim() {
  rm -f "$demo/sim.out"
  "$bin/tepora-sim" --link "$link" --state "$demo/incubator.state" ${TEPORA_SIM_ARGS:-} \
    > "$demo/sim.out" 2> "$demo/sim.err" &
  echo $! > "$demo/sim.pid"
  for _ in $(seq 1 100); do
    [ -s "$demo/sim.out" ] && [ -e "$link" ] && break
    sleep 0.05
  done
  if [ ! -e "$link" ]; then
    echo "The simulator did not start:"; cat "$demo/sim.err"; exit 1
  fi
  echo "Simulated incubator on $(cat "$demo/sim.out") (link $link)"
}

stop_sim() {
  if [ -f "$demo/sim.pid" ]; then
    kill "$(cat "$demo/sim.pid")" 2>/dev/null || true
    rm -f "$demo/sim.pid"
  fi
  rm -f "$link"
}

if [ "${1:-}" = "--sim" ]; then
  case "${2:-}" in
    stop) stop_sim; echo "Simulated incubator stopped." ;;
    start) stop_sim; start_sim; disown ;;
    *) echo "usage: $0 --sim stop|start" >&2; exit 2 ;;
  esac
  exit 0
fi

"$root/scripts/deps.sh"

build="$root/build/release"
"$root/scripts/build.sh" "$build" -DTEPORA_BUILD_TESTS=OFF -DTEPORA_BUILD_BENCH=OFF
mkdir -p "$demo"
start_sim
# Whichever simulator runs at the end (a restarted one too) stops with the program.
trap 'stop_sim' EXIT

# The program reads its settings from tepora.Ini beside itself. A first run gets the
# example settings; an existing file keeps everything but COM1's device.
ini="$bin/tepora.Ini"
if [ ! -f "$ini" ]; then
  cp "$root/docs/tepora.example.Ini" "$ini"
fi
if grep -qi '^COM1=' "$ini"; then
  sed -i "s|^[Cc][Oo][Mm]1=.*|COM1=$link\r|" "$ini"
else
  printf '[Ports]\r\nCOM1=%s\r\n' "$link" >> "$ini"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running without a window (QT_QPA_PLATFORM=offscreen)."
  echo "Live values go to $bin/tepora.Msg; stop with Ctrl+C."
  export QT_QPA_PLATFORM=offscreen
fi
"$bin/tepora" "$@"
