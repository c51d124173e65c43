# Sourced by the scripts that show the window without a desktop (screenshots, benchmarks).
# start_xvfb FIRST LAST [SIZE]: starts Xvfb (screen SIZE, default 1280x800) on the first free display number in FIRST..LAST (so other
# X servers on the machine are left alone), exports DISPLAY, sets xvfb_pid, and waits until
# the server answers.
start_xvfb() {
  local n display=""
  for n in $(seq "$1" "$2"); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { display=":$n"; break; }
  done
  [ -n "$display" ] || { echo "no free X display number in $1..$2" >&2; return 1; }
  Xvfb "$display" -screen 0 "${3:-1280x800}x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "Xvfb on $display did not start" >&2
  return 1
}
