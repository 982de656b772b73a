#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks the installed tree: the two
# programs, the desktop entry (desktop-file-validate when it is installed), the icon at
# every size, the manual pages, the example settings; then starts the installed program
# and checks that it keeps its files in the user's data folder.
# Usage: install-test.sh BUILD_DIR
set -uo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
  cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1
fi

for f in bin/tepora bin/tepora-sim; do
  [ -x "$prefix/$f" ] || fail "$f is not an installed program"
done
for f in share/applications/tepora.desktop share/icons/hicolor/scalable/apps/tepora.svg \
         share/tepora/tepora.example.Ini; do
  [ -s "$prefix/$f" ] || fail "$f is missing"
done

# Each PNG is one: its signature, and width and height (IHDR) equal to its folder's size.
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/tepora.png"
  if [ ! -s "$png" ]; then fail "icon ${size}x${size} missing"; continue; fi
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is no PNG"
  w=$((16#$(od -An -tx1 -j16 -N4 "$png" | tr -d ' \n')))
  h=$((16#$(od -An -tx1 -j20 -N4 "$png" | tr -d ' \n')))
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x${h}"
done

for page in tepora tepora-sim; do
  man="$prefix/share/man/man1/$page.1.gz"
  if [ ! -s "$man" ]; then fail "manual page $page missing"; continue; fi
  gzip -dc "$man" | grep -q "^\.TH ${page^^} 1" || fail "$man is not the manual page of $page"
done

# Every option that a program's --help lists has its manual page entry.
for page in tepora tepora-sim; do
  text="$(gzip -dc "$prefix/share/man/man1/$page.1.gz" 2> /dev/null | sed 's/\\-/-/g')"
  for option in $("$prefix/bin/$page" --help | grep -oE '^ +--[a-z-]+' | tr -d ' '); do
    grep -qF -- "$option" <<< "$text" || fail "manual page of $page lacks $option"
  done
done

if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$prefix/share/applications/tepora.desktop" || fail "desktop-file-validate"
else
  echo "note: desktop-file-validate is not installed; the desktop entry was not validated"
fi
grep -q '^Exec=tepora$' "$prefix/share/applications/tepora.desktop" || fail "desktop entry does not start tepora"
grep -q '^Icon=tepora$' "$prefix/share/applications/tepora.desktop" || fail "desktop entry does not use the icon"

# The systemd units name the installed program and pass systemd-analyze verify (the user
# units for the user's manager, the system unit offline) where systemd is installed.
units=(share/systemd/user/tepora.service share/systemd/user/tepora@.service
       lib/systemd/system/tepora-system@.service)
for u in "${units[@]}"; do
  if [ ! -s "$prefix/$u" ]; then fail "$u is missing"; continue; fi
  grep -q "^ExecStart=$prefix/bin/tepora --headless " "$prefix/$u" || fail "$u does not start $prefix/bin/tepora"
  grep -q '^Type=notify$' "$prefix/$u" || fail "$u is not Type=notify"
  grep -q '^WatchdogSec=30$' "$prefix/$u" || fail "$u has no watchdog"
done
[ -s "$prefix/lib/sysusers.d/tepora.conf" ] || fail "lib/sysusers.d/tepora.conf is missing"
for f in README.md copyright changelog.gz; do
  [ -s "$prefix/share/doc/tepora/$f" ] || fail "share/doc/tepora/$f is missing"
done
if command -v systemd-analyze > /dev/null; then
  verify="$work/units"
  mkdir -p "$verify/runtime"
  chmod 700 "$verify/runtime"
  # A template is verified as an instance of it.
  cp "$prefix/share/systemd/user/tepora.service" "$verify/tepora.service"
  cp "$prefix/share/systemd/user/tepora@.service" "$verify/tepora@incubator3.service"
  cp "$prefix/lib/systemd/system/tepora-system@.service" "$verify/tepora-system@incubator3.service"
  XDG_RUNTIME_DIR="$verify/runtime" systemd-analyze --user verify --man=no "$verify/tepora.service" \
    "$verify/tepora@incubator3.service" > "$work/verify.log" 2>&1 || { cat "$work/verify.log"; fail "systemd-analyze verify (user units)"; }
  systemd-analyze verify --man=no "$verify/tepora-system@incubator3.service" > "$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "systemd-analyze verify (system unit)"; }
else
  echo "note: systemd-analyze is not installed; the units were not verified"
fi

[ "$("$prefix/bin/tepora" --version)" = "Tepora/Win V1.4.0" ] || fail "installed tepora --version"
"$prefix/bin/tepora-sim" --version | grep -q '^tepora-sim ' || fail "installed tepora-sim --version"

# The installed program keeps its files in the data folder, not in bin/.
# Its port points where no device can be (a test never opens a real serial device),
# and the test switch makes any other terminal device stop it loudly.
home="$work/home"
mkdir -p "$home/.local/share/tepora"
printf '[Ports]\r\nCOM1=%s/no-such-folder/ttyTEST\r\n' "$work" > "$home/.local/share/tepora/tepora.Ini"
env -u XDG_DATA_HOME HOME="$home" QT_QPA_PLATFORM=offscreen TEPORA_TEST_PTY_ONLY=1 "$prefix/bin/tepora" > "$work/out" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  [ -s "$home/.local/share/tepora/tepora.Dbg" ] && break
  kill -0 $pid 2> /dev/null || break
  sleep 0.1
done
kill -TERM $pid 2> /dev/null
for _ in $(seq 1 300); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
kill -KILL $pid 2> /dev/null
wait $pid 2> /dev/null
grep -q '{App} Start Tepora/Win V1.4.0' "$home/.local/share/tepora/tepora.Dbg" 2> /dev/null ||
  { cat "$work/out"; fail "the installed program wrote no debug log in ~/.local/share/tepora"; }
[ -s "$home/.local/share/tepora/tepora.Ini" ] || fail "no settings file in ~/.local/share/tepora"
extra="$(ls "$prefix/bin" | grep -v -x -e tepora -e tepora-sim)"
[ -z "$extra" ] || fail "files beside the installed program: $extra"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"; find "$prefix" | sort; exit 1
fi
echo "installed tree complete"
