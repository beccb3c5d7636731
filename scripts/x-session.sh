# Shared by the scripts that drive tarvil in a real X server: source it, then
#   start_x_session         starts Xvfb on a free display in $work (a fresh temporary folder)
#   start_tarvil PROGRAM    starts the program there; its process id is $app_pid
#   wait_for COMMAND...     polls COMMAND until it prints something, for up to 15 s
# Everything started is stopped and $work removed when the sourcing script exits.

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
end_x_session() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap end_x_session EXIT

start_x_session() {
  # Xvfb picks a free display number and writes it to fd 3.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  export XDG_RUNTIME_DIR="$work"
}

start_tarvil() {
  (cd "$work" && exec "$1") >"$work/tarvil.log" 2>&1 &
  app_pid=$!
}

wait_for() {
  local out
  for _ in $(seq 150); do
    out=$("$@" 2>/dev/null) && [ -n "$out" ] && { echo "$out"; return 0; }
    sleep 0.1
  done
  return 1
}
