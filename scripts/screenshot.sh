#!/usr/bin/env bash
# Takes a screenshot of the main window after "DOS Header" on a real executable.
# Builds nothing itself: give it a build directory that holds app/tarvil.
# Starts its own Xvfb server, compiles a tiny Windows program with
# i686-w64-mingw32-gcc, opens it through the open dialog (driven with xdotool),
# clicks "DOS Header" and saves the whole screen with ImageMagick's import.
# Usage: scripts/screenshot.sh <build dir> <output .png>
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <build dir> <output .png>" >&2
  exit 2
fi
tarvil=$(cd "$1" && pwd)/app/tarvil
output=$2
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$tarvil" ] || { echo "no program at $tarvil: build it first" >&2; exit 1; }
for tool in Xvfb xdotool import i686-w64-mingw32-gcc python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/hello.c" <<'C'
#include <stdio.h>
int main(void) {
  puts("hello");
  return 0;
}
C
i686-w64-mingw32-gcc -O2 -o "$work/hello.exe" "$work/hello.c"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work"

(cd "$work" && exec "$tarvil") >"$work/tarvil.log" 2>&1 &
app_pid=$!

# Polls a command until it prints something, for up to 15 s.
wait_for() {
  local out
  for _ in $(seq 150); do
    out=$("$@" 2>/dev/null) && [ -n "$out" ] && { echo "$out"; return 0; }
    sleep 0.1
  done
  return 1
}
other_window() {
  xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$main"
}

main=$(wait_for xdotool search --onlyvisible --name '^Тарвиль 0\.2\.1$' | head -n1) ||
  { echo "the main window did not appear" >&2; exit 1; }

# "Открыть" at 8,320 (113 x 25); the dialog starts with its file name box focused.
xdotool mousemove --window "$main" 64 332 click 1
dialog=$(wait_for other_window | head -n1) || { echo "no open dialog" >&2; exit 1; }
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
sleep 0.3
xdotool type --delay 5 "$work/hello.exe"
xdotool key Return
for _ in $(seq 100); do
  other_window >/dev/null || break
  sleep 0.1
done

# "DOS Header" at 128,320 (113 x 25).
xdotool mousemove --window "$main" 184 332 click 1
xdotool mousemove 0 0
sleep 0.5
import -window root "$output"
python3 "$here/../tests/ui/close_window.py" "$main" || true
echo "saved $output"
