#!/usr/bin/env bash
# Starts tarvil in its own Xvfb server, finds the main window by its caption,
# checks its size, clicks "Открыть", cancels the open dialog with Escape,
# closes the main window and expects the program to end with status 0.
# Usage: x11_smoke.sh <path to tarvil> <version given to project()>
set -uo pipefail
tarvil=$1
title="Тарвиль $2"
here=$(cd "$(dirname "$0")" && pwd)

for tool in Xvfb xdotool python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages xvfb, xdotool, python3)"
    exit 77
  fi
done

source "$(cd "$(dirname "$0")" && pwd)/../../scripts/x-session.sh"
fail() {
  echo "FAIL: $*"
  exit 1
}

start_x_session || fail "Xvfb did not start"
start_tarvil "$tarvil"

main=$(wait_for xdotool search --onlyvisible --name "^${title//./\\.}\$" | head -n1) ||
  fail "no window captioned \"$title\""
geometry=$(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "601x403" ] || fail "main window is $geometry, not 601x403"
echo "main window $main, $geometry"

# "Открыть" lies at 8,320, 113 x 25.
xdotool mousemove --window "$main" 64 332 click 1
other_window() {
  xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$main"
}
dialog=$(wait_for other_window | head -n1) || fail "\"Открыть\" showed no dialog"
echo "open dialog $dialog: $(xdotool getwindowname "$dialog")"

xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool key --clearmodifiers Escape
for _ in $(seq 100); do
  other_window >/dev/null || break
  sleep 0.1
done
! other_window >/dev/null || fail "Escape did not close the open dialog"

python3 "$here/close_window.py" "$main" || fail "could not ask the window to close"
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  fail "tarvil still runs after its window was closed"
fi
wait "$app_pid"
status=$?
app_pid=""
cat "$work/tarvil.log"
[ "$status" -eq 0 ] || fail "tarvil ended with status $status"
echo "PASS: tarvil ended with status 0"
