#!/usr/bin/env bash
# The player window beside two desktop players a Linux user would otherwise pick:
#
#   bench/window.sh [-n RUNS] [FILE]
#
# For tarvik, qmmp and audacious (the last two installed here with apt-get when missing; they
# are never part of the project's own setup), under a private Xvfb and a private PulseAudio
# server with a null sink (all three play through it: tarvik by ALSA's pulse plugin):
#   - start to first window: from the launch to the player's window being mapped, median of
#     RUNS starts (the window is painted when it is mapped on an X server without a
#     compositor);
#   - while playing FILE (default: the demo, 16 s): CPU of the whole process in percent of one
#     core over 10 s, and its resident memory at the end of that time.
# Numbers are only as quiet as the machine: run it when nothing else is building.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
runs=5
while getopts "n:h" opt; do
  case "$opt" in
    n) runs="$OPTARG" ;;
    *) sed -n '2,15p' "$0"; exit 0 ;;
  esac
done
shift $((OPTIND - 1))
file="$(realpath "${1:-$root/resources/demo.mp3}")"
tarvik="$root/build/src/ui/tarvik"
[ -x "$tarvik" ] || { echo "bench: build the release first (bash scripts/build.sh)" >&2; exit 1; }

missing=()
for p in qmmp audacious; do command -v "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "bench: installing ${missing[*]} (for comparison only)" >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
pids=()
xvfb_pid=""
cleanup() {
  for p in "${pids[@]}" $xvfb_pid; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/scripts/xvfb.sh"
start_xvfb 150 199
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

export PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --system=false \
  -L "module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=bench" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink bench >/dev/null 2>&1 || true

now_ms() { date +%s%3N; }
ticks=$(getconf CLK_TCK)

# cputime PID: user + system ticks of the whole process (every thread).
cputime() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# launch NAME: starts the player on FILE in the background, prints its pid.
launch() {
  case $1 in
    tarvik) TARVIK_AUDIO=alsa:pulse "$tarvik" "$file" >/dev/null 2>&1 & ;;
    qmmp) qmmp "$file" >/dev/null 2>&1 & ;;
    audacious) audacious "$file" >/dev/null 2>&1 & ;;
  esac
  echo $!
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  sleep 0.3
}

# Waits for the process's window to be mapped (xdotool's own --sync polls only every 500 ms).
wait_window() {
  local deadline=$(($(now_ms) + 20000))
  while [ "$(now_ms)" -lt "$deadline" ] && kill -0 "$1" 2>/dev/null; do
    xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1 && return 0
    sleep 0.005
  done
  return 1
}

start_ms() {
  local name=$1 t0 pid
  t0=$(now_ms)
  pid=$(launch "$name")
  if wait_window "$pid"; then echo $(($(now_ms) - t0)); else echo "bench: no window from $name" >&2; fi
  stop "$pid"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-10s %14s %14s %10s %8s\n' player "start (ms)" "CPU (% core)" "RSS (MB)" playing
for name in tarvik qmmp audacious; do
  # One start first, untimed: fills caches and writes first-run configuration.
  start_ms "$name" >/dev/null
  startup=$(for _ in $(seq "$runs"); do start_ms "$name"; done | median)
  pid=$(launch "$name")
  if ! wait_window "$pid"; then
    echo "bench: no window from $name" >&2
    stop "$pid"
    printf '%-10s %14s %14s %10s %8s\n' "$name" "$startup" - - -
    continue
  fi
  sleep 3
  # Whether the player is really playing: its stream on the null sink.
  streams=$(pactl list short sink-inputs 2>/dev/null | wc -l)
  c0=$(cputime "$pid"); t0=$(now_ms)
  sleep 10
  c1=$(cputime "$pid"); t1=$(now_ms)
  rss=$(awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status")
  cpu=$(awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) -v hz="$ticks" 'BEGIN {printf "%.2f", 100 * c / hz / (t / 1000)}')
  stop "$pid"
  printf '%-10s %14s %14s %10s %8s\n' "$name" "$startup" "$cpu" "$rss" \
    "$([ "$streams" -gt 0 ] && echo yes || echo NO)"
done
