#!/usr/bin/env bash
# Without any display, tarvil says so in one line that points to tarvil-cli,
# and ends with a non-zero status instead of aborting.
# Usage: no_display.sh <path to tarvil>
set -uo pipefail
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
      "$1" 2>&1 </dev/null)
status=$?
echo "status $status, output:"
echo "$out"
[ "$status" -eq 1 ] || { echo "FAIL: expected status 1"; exit 1; }
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "FAIL: expected one line"; exit 1; }
grep -q 'no graphical display' <<<"$out" && grep -q 'tarvil-cli' <<<"$out" ||
  { echo "FAIL: the line does not name the problem and tarvil-cli"; exit 1; }
# --help and --version need no display.
for option in --help --version; do
  printed=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" "$option" 2>&1 </dev/null)
  status=$?
  echo "$option: status $status, output: $printed"
  [ "$status" -eq 0 ] || { echo "FAIL: $option ended with status $status"; exit 1; }
done
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" --help | head -n 1)" = "usage: tarvil [FILE]" ] ||
  { echo "FAIL: --help"; exit 1; }
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" --version |
  grep -qxE 'tarvil [0-9]+\.[0-9]+\.[0-9]+' || { echo "FAIL: --version"; exit 1; }
echo "PASS"
