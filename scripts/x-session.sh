# Shared by the scripts that drive tarvil in a real X server: source it, then
#   start_x_session [WxH]   starts Xvfb (a screen of 1024x768 unless given) on a free display
#                           in $work (a fresh temporary folder)
#   start_window_manager    starts openbox there, as users have a window manager (fails
#                           when openbox is not installed)
#   use_dark_palette        makes Qt programs started afterwards take a dark palette,
#                           through the qt6ct platform theme (fails when it is not installed)
#   start_tarvil PROGRAM [ARGUMENT...]
#                           starts the program there; its process id is $app_pid
#   wait_for COMMAND...     polls COMMAND until it prints something, for up to 15 s
# Everything started is stopped and $work removed when the sourcing script exits.

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
app_pid=""
end_x_session() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap end_x_session EXIT

start_x_session() {
  # Xvfb picks a free display number and writes it to fd 3.
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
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

start_window_manager() {
  command -v openbox >/dev/null || return 1
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # Ready once it has announced itself on the root window.
  wait_for wm_announced >/dev/null || {
    echo "openbox did not start: $(cat "$work/openbox.log")" >&2
    return 1
  }
}

wm_announced() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id'
}

use_dark_palette() {
  [ -f /usr/share/qt6ct/colors/darker.conf ] || return 1
  mkdir -p "$work/config/qt6ct"
  cat >"$work/config/qt6ct/qt6ct.conf" <<'CONF'
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
custom_palette=true
style=Fusion
CONF
  export XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORMTHEME=qt6ct
}

start_tarvil() {
  (cd "$work" && exec "$@") >"$work/tarvil.log" 2>&1 &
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
