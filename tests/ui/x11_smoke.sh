#!/usr/bin/env bash
# Starts tarvil in its own Xvfb server, under the openbox window manager when it
# is installed (as users have a window manager), with a file on its command
# line. Finds the main window by its caption, checks its size and that it
# stands centred with its frame, shows the PE header (the file opens on its
# DOS header), gives "DOS Header" the focus with the mouse
# (pressed, then released off the button, so it is not clicked) and presses
# Return, which must show the DOS header again. Opens the save dialog twice,
# each time centred, and closes it with Escape; clicks "Закрыть" and
# "Открыть" and cancels the open dialog with Escape; closes the main window and
# expects the program to end with status 0.
# Usage: x11_smoke.sh <path to tarvil> <version given to project()>
set -uo pipefail
title="Тарвиль $2"
tarvil=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)

for tool in Xvfb xdotool xwininfo xprop import python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages xvfb, xdotool, x11-utils, imagemagick, python3)"
    exit 77
  fi
done

source "$here/../../scripts/x-session.sh"
fail() {
  echo "FAIL: $*"
  [ -f "$work/tarvil.log" ] && cat "$work/tarvil.log"
  exit 1
}

start_x_session || fail "Xvfb did not start"
if start_window_manager; then
  echo "window manager: openbox"
else
  echo "no window manager (openbox is not installed): frames are not checked"
fi

# A file that starts like every executable; a relative name, taken from the
# folder tarvil starts in.
printf 'MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00' >"$work/prog.exe"
head -c 240 /dev/zero >>"$work/prog.exe"
start_tarvil "$tarvil" prog.exe

main=$(wait_for xdotool search --onlyvisible --name "^${title//./\\.}\$" | head -n1) ||
  fail "no window captioned \"$title\""
geometry=$(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "601x403" ] || fail "main window is $geometry, not 601x403"
echo "main window $main, $geometry"

# How far the middle of a window with its frame lies from the middle of the
# screen, "dx dy" in pixels.
off_centre() {
  local x y w h l r t b sw sh
  read -r x y w h < <(xwininfo -id "$1" | awk '
    /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
  IFS=', ' read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p')
  read -r sw sh < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
  awk -v x="$x" -v y="$y" -v w="$w" -v h="$h" -v l="${l:-0}" -v r="${r:-0}" -v t="${t:-0}" \
    -v b="${b:-0}" -v sw="$sw" -v sh="$sh" 'BEGIN {
      printf "%.1f %.1f\n", (x - l + (w + l + r) / 2) - sw / 2, (y - t + (h + t + b) / 2) - sh / 2 }'
}
# Waits up to 3 s for a window to stand centred within 2 px.
expect_centred() {
  local offset
  for _ in $(seq 30); do
    offset=$(off_centre "$1")
    awk -v o="$offset" 'BEGIN { split(o, d, " "); exit !(d[1] <= 2 && d[1] >= -2 && d[2] <= 2 && d[2] >= -2) }' &&
      { echo "$2 centred with its frame: off by $offset"; return 0; }
    sleep 0.1
  done
  fail "$2 is not centred with its frame: off by $offset"
}
expect_centred "$main" "main window"

# What the table shows, to see whether "DOS Header" has run.
looks() {
  import -window "$main" -crop 585x281+8+32 +repage "$work/table.png"
  md5sum <"$work/table.png"
}
sleep 0.5
# The file given on the command line shows its DOS header; "PE Header"
# (128,352, 113 x 25) replaces it, so that the DOS header's return is seen.
dos_shown=$(looks)
xdotool mousemove --window "$main" 184 364 click 1
sleep 0.5
opened=$(looks)
[ "$opened" != "$dos_shown" ] || fail "\"PE Header\" did not replace the DOS header shown at start"
# "DOS Header" lies at 128,320, 113 x 25: pressed there, released over the table.
xdotool mousemove --window "$main" 184 332 mousedown 1
sleep 0.2
xdotool mousemove --window "$main" 300 150 mouseup 1
sleep 0.5
[ "$(looks)" = "$opened" ] || fail "pressing and releasing off \"DOS Header\" changed the window"
xdotool key --clearmodifiers Return
sleep 0.5
[ "$(looks)" = "$dos_shown" ] || fail "Return on the focused \"DOS Header\" did not show the DOS header"
echo "Return on the focused \"DOS Header\" showed the DOS header of prog.exe"

other_window() {
  xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$main"
}
wait_closed() {
  for _ in $(seq 100); do
    other_window >/dev/null || return 0
    sleep 0.1
  done
  return 1
}
# "Сохранить" at 368,320: the save dialog, centred at each showing.
for showing in first second; do
  xdotool mousemove --window "$main" 424 332 click 1
  save=$(wait_for xdotool search --onlyvisible --name '^Сохранить данные$' | head -n1) ||
    fail "\"Сохранить\" showed no dialog"
  expect_centred "$save" "save dialog, $showing showing"
  xdotool windowfocus --sync "$save" 2>/dev/null
  xdotool key --clearmodifiers Escape
  wait_closed || fail "Escape did not close the save dialog"
done

# "Закрыть" at 8,352, then "Открыть" at 8,320, cancelled with Escape.
xdotool mousemove --window "$main" 64 364 click 1
sleep 0.3
xdotool mousemove --window "$main" 64 332 click 1
dialog=$(wait_for other_window | head -n1) || fail "\"Открыть\" showed no dialog"
echo "open dialog $dialog: $(xdotool getwindowname "$dialog")"
xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool key --clearmodifiers Escape
wait_closed || fail "Escape did not close the open dialog"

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
