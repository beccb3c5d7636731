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
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt" 2>/dev/null)
output=$2
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$tarvil" ] && [ -n "$version" ] || { echo "no program at $tarvil: build it first" >&2; exit 1; }
for tool in Xvfb xdotool import i686-w64-mingw32-gcc python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

source "$(cd "$(dirname "$0")" && pwd)/x-session.sh"

cat >"$work/hello.c" <<'C'
#include <stdio.h>
int main(void) {
  puts("hello");
  return 0;
}
C
i686-w64-mingw32-gcc -O2 -o "$work/hello.exe" "$work/hello.c"

start_x_session || exit 1
start_tarvil "$tarvil"
other_window() {
  xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$main"
}

main=$(wait_for xdotool search --onlyvisible --name "^Тарвиль ${version//./\\.}\$" | head -n1) ||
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
