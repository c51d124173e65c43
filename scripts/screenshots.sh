#!/usr/bin/env bash
# Starts the player window under Xvfb in a few states and writes PNG screenshots to
# build/screenshots/: no file; playing a tagged file; paused; a playlist loaded; surround off
# with downmixed output; and the tagged file again at 2x scale and in dark colours.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/src/ui/tarvik ] || bash scripts/build.sh
out=build/screenshots
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid=""
player=""
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. scripts/xvfb.sh
# Room for the dialogs at 2x scale, as on a HiDPI screen.
start_xvfb 90 140 2560x1600
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run TARVIK_AUDIO=null:1
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/tarvik"
chmod 700 "$XDG_RUNTIME_DIR"

# The demo with an ID3v1 tag (title, artist, album, year, comment, genre 13 "Pop").
tagged=$work/tagged.mp3
cp resources/demo.mp3 "$tagged"
printf 'TAG%-30s%-30s%-30s%-4s%-30s\x0d' "Morning Light" "The Tarvik Demo Band" "Demo" 2026 "" >>"$tagged"
list=$work/list.mpl
printf '@Screenshot List\r\n%s\r\n%s\r\n' "$tagged" "$PWD/resources/demo.mp3" >"$list"

# Options: output mode code (1 stereo, 3 downmixed); no instance question between the runs.
settings() {
  printf '200\n1\n%s\n1\n0\n1\n0\n32768\n0\n0\n1\n' "$1" >"$XDG_CONFIG_HOME/tarvik/Tarvik.INI"
}

# save WINDOW NAME: moves the pointer out of the way, saves the window and ends the player.
save() {
  xdotool mousemove 1200 780
  sleep 0.7
  import -window "$1" "$out/$2.png"
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  player=""
  echo "$out/$2.png"
}

# shot NAME [ACTION...] -- ARGS: starts the player with ARGS, runs the actions (xdotool clicks
# at positions relative to the window's size), waits, and saves the window.
shot() {
  local name=$1
  shift
  local actions=()
  while [ "$1" != "--" ]; do actions+=("$1"); shift; done
  shift
  ./build/src/ui/tarvik "$@" &
  player=$!
  local wid
  wid=$(xdotool search --sync --onlyvisible --name '^Tarvik - ' | head -1)
  sleep 1.5
  local geometry w h
  geometry=$(xdotool getwindowgeometry --shell "$wid")
  w=$(echo "$geometry" | sed -n 's/^WIDTH=//p')
  h=$(echo "$geometry" | sed -n 's/^HEIGHT=//p')
  for action in "${actions[@]}"; do
    case $action in
      pause) xdotool mousemove --window "$wid" $((w - 46)) $((h - 38)) click 1 ;;
      enhancement) xdotool mousemove --window "$wid" 22 $((h - 38)) click 1 ;;
    esac
    sleep 0.5
  done
  save "$wid" "$name"
}

settings 1
shot 1-no-file --
shot 2-playing-tagged -- "$tagged"
shot 3-paused pause -- "$tagged"
shot 4-playlist -- "$list"
settings 3
shot 5-surround-off-downmix enhancement -- "$tagged"
settings 1
QT_SCALE_FACTOR=2 shot 6-playing-2x -- "$tagged"
TARVIK_PALETTE=dark shot 7-playing-dark -- "$tagged"
TARVIK_PALETTE=dark shot 8-paused-dark pause -- "$tagged"

# dialog NAME SCALE X Y KEYS TITLE -- ARGS: starts the player with ARGS at the scale, clicks
# at X,Y (positions at 1x in the window, a negative X counted from its right edge: a menu
# title or the Equalizer button), types KEYS
# into the menu that opens, and saves the dialog titled "Tarvik - TITLE".
dialog() {
  local name=$1 scale=$2 x=$3 y=$4 keys=$5 title=$6
  shift 7
  QT_SCALE_FACTOR=$scale ./build/src/ui/tarvik "$@" &
  player=$!
  local wid did
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tarvik - \[' | head -1)
  sleep 1.5
  if [ "$x" -lt 0 ]; then
    local w
    w=$(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^WIDTH=//p')
    x=$((w / scale + x))
  fi
  xdotool mousemove --window "$wid" $((x * scale)) $((y * scale)) click 1
  sleep 0.5
  if [ -n "$keys" ]; then xdotool key $keys; fi
  did=$(timeout 20 xdotool search --sync --onlyvisible --name "^Tarvik - $title\$" | head -1)
  save "$did" "$name"
}

for scale in 1 2; do
  dialog "9-file-information-${scale}x" $scale 20 8 "Down Down Return" "File Information" -- "$tagged"
  dialog "10-playlist-information-${scale}x" $scale 66 8 "Down Down Down Down Return" \
    "Playlist Information" -- "$list"
  dialog "11-equalizer-${scale}x" $scale -190 80 "" "Graphical Equalizer" -- "$tagged"
  dialog "12-settings-${scale}x" $scale 125 8 "" "Player Settings" -- "$tagged"
done
TARVIK_PALETTE=dark dialog 13-settings-dark 1 125 8 "" "Player Settings" -- "$tagged"
