#!/usr/bin/env bash
# Takes screenshots of the desktop program on a real executable, used as a
# user would: in its own Xvfb server with the openbox window manager (when
# installed), by mouse and keyboard through xdotool. Builds nothing itself: give
# it a build directory that holds app/tarvil. Compiles a tiny Windows program
# with i686-w64-mingw32-gcc and saves the whole screen with ImageMagick's import:
#   OUTPUT                          after "DOS Header" (opened through the open dialog)
#   OUTPUT-imports-scrolled.png     "Import Dir Table", scrolled down with the mouse wheel
#   OUTPUT-dos-after-imports.png    "DOS Header" right after that scrolled listing
#   OUTPUT-pe-after-imports.png     "PE Header" after the listing scrolled again
#   OUTPUT-save.png                 "Сохранить": the save dialog, then closed with Escape
#   OUTPUT-structure.png            "Структура…": the structure window beside the form
# Options: --scale F runs the program with QT_SCALE_FACTOR=F; --dark gives it a
# dark palette (through qt6ct).
# Usage: scripts/screenshot.sh [--scale F] [--dark] <build dir> <output .png>
set -euo pipefail
scale=1
dark=0
while [ $# -gt 0 ]; do
  case $1 in
    --scale) scale=$2; shift 2 ;;
    --dark) dark=1; shift ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ]; then
  echo "usage: $0 [--scale F] [--dark] <build dir> <output .png>" >&2
  exit 2
fi
tarvil=$(cd "$1" && pwd)/app/tarvil
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt" 2>/dev/null)
output=$2
stem=${output%.png}
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$tarvil" ] && [ -n "$version" ] || { echo "no program at $tarvil: build it first" >&2; exit 1; }
for tool in Xvfb xdotool xprop import i686-w64-mingw32-gcc python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

source "$here/x-session.sh"

cat >"$work/hello.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(int argc, char** argv) {
  char* copy = malloc(strlen(argv[0]) + 1);
  strcpy(copy, argv[0]);
  printf("hello from %s with %d arguments\n", copy, argc);
  free(copy);
  return 0;
}
C
i686-w64-mingw32-gcc -O2 -o "$work/hello.exe" "$work/hello.c"

# A screen of 1024 x 768 of the program's own pixels.
start_x_session "$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1024 * s, 768 * s }')" || exit 1
start_window_manager || echo "no window manager: openbox is not installed" >&2
if [ "$dark" = 1 ]; then
  use_dark_palette || { echo "qt6ct is not installed: no dark palette" >&2; exit 1; }
fi
export QT_SCALE_FACTOR=$scale
start_tarvil "$tarvil"
other_window() {
  xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$main"
}
# Moves the pointer to a point of the main window given in the form's pixels.
point() {
  xdotool mousemove --window "$main" \
    "$(awk -v v="$1" -v s="$scale" 'BEGIN { printf "%d", v * s }')" \
    "$(awk -v v="$2" -v s="$scale" 'BEGIN { printf "%d", v * s }')"
}
click() {
  point "$1" "$2"
  xdotool click 1
  sleep 0.3
}
shoot() {
  xdotool mousemove 0 0
  sleep 0.5
  import -window root "$1"
  echo "saved $1"
}

# The title in either language of the program's.
main=$(wait_for xdotool search --onlyvisible --name "^(Тарвиль|Tarvil) ${version//./\\.}\$" |
  head -n1) ||
  { echo "the main window did not appear" >&2; exit 1; }

# "Открыть" at 8,320 (113 x 25); the dialog starts with its file name box focused.
click 64 332
dialog=$(wait_for other_window | head -n1) || { echo "no open dialog" >&2; exit 1; }
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
sleep 0.3
xdotool type --delay 5 "$work/hello.exe"
xdotool key Return
for _ in $(seq 100); do
  other_window >/dev/null || break
  sleep 0.1
done

# "DOS Header" at 128,320, "PE Header" at 128,352, "Import Dir Table" at 248,352.
click 184 332
shoot "$output"
click 184 364
click 304 364
# The wheel over the table (8,32, 585 x 281) scrolls the listing down.
point 300 200
xdotool click --repeat 15 --delay 30 5
shoot "$stem-imports-scrolled.png"
click 184 332
shoot "$stem-dos-after-imports.png"
click 184 364
click 304 364
point 300 200
xdotool click --repeat 15 --delay 30 5
click 184 364
shoot "$stem-pe-after-imports.png"
# "Сохранить" at 368,320, "Структура…" at 368,352.
click 424 332
save=$(wait_for other_window | head -n1) || { echo "no save dialog" >&2; exit 1; }
shoot "$stem-save.png"
xdotool windowfocus --sync "$save" 2>/dev/null || true
xdotool key Escape
for _ in $(seq 100); do
  other_window >/dev/null || break
  sleep 0.1
done
click 424 364
wait_for other_window >/dev/null || { echo "no structure window" >&2; exit 1; }
sleep 1
shoot "$stem-structure.png"
python3 "$here/../tests/ui/close_window.py" "$main" || true
