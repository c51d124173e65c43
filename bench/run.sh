#!/usr/bin/env bash
# Whole-program decoding speed of tarvik-decode against the other decoders on this machine.
#
#   bench/run.sh [-n RUNS] [-b TARVIK_DECODE] [-c CACHE_DIR] [FILE...]
#
# Makes the corpus once (240 s of 44.1 kHz stereo from sox, encoded by lame and twolame, plus a
# Layer I reference stream repeated to a few seconds of work) in CACHE_DIR (default
# ${XDG_CACHE_HOME:-~/.cache}/tarvik-bench; never committed), then prints per file the median
# wall time of `tarvik-decode FILE` (decode and discard), `mpg123 -q -t FILE` and
# `ffmpeg -i FILE -f null -`, the ratio tarvik/mpg123 and the peak resident memory of each.
# A missing peer is skipped with a note. Timings are only as quiet as the machine: run it
# when nothing else is building, and compare medians.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
runs=7
tarvik=""
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarvik-bench"
while getopts "n:b:c:h" opt; do
  case "$opt" in
    n) runs="$OPTARG" ;;
    b) tarvik="$OPTARG" ;;
    c) cache="$OPTARG" ;;
    *) sed -n '2,12p' "$0"; exit 0 ;;
  esac
done
shift $((OPTIND - 1))

if [ -z "$tarvik" ]; then
  for candidate in "$root/build/src/cli/tarvik-decode" "$root/build-perf/src/cli/tarvik-decode"; do
    if [ -x "$candidate" ]; then tarvik="$candidate"; break; fi
  done
fi
if [ -z "$tarvik" ] || [ ! -x "$tarvik" ]; then
  echo "bench: no tarvik-decode found; build the release first or pass -b PATH" >&2
  exit 1
fi

have() { command -v "$1" >/dev/null 2>&1; }
for tool in sox lame twolame; do
  have "$tool" || { echo "bench: $tool is needed to make the corpus (scripts/setup.sh)" >&2; exit 1; }
done

mkdir -p "$cache"
corpus() {
  local src="$cache/source.wav"
  if [ ! -s "$src" ]; then
    echo "bench: making the 240 s source signal" >&2
    # Independent noise per channel under a slow tremolo plus two sweeps: every band busy,
    # the channels only partly alike, so the encoders use their whole toolbox.
    sox -n -r 44100 -c 2 -b 16 "$cache/noise.wav" synth 240 pinknoise pinknoise \
      tremolo 0.7 60 gain -14
    sox -n -r 44100 -c 2 -b 16 "$cache/tones.wav" synth 240 sine 110-3520 sine 165-5280 \
      gain -12
    sox -m "$cache/noise.wav" "$cache/tones.wav" "$src"
    rm -f "$cache/noise.wav" "$cache/tones.wav"
  fi
  [ -s "$cache/l3-128k-joint.mp3" ] || lame --quiet -b 128 -m j "$src" "$cache/l3-128k-joint.mp3"
  [ -s "$cache/l3-320k.mp3" ] || lame --quiet -b 320 "$src" "$cache/l3-320k.mp3"
  [ -s "$cache/l3-vbr-v2.mp3" ] || lame --quiet -V 2 "$src" "$cache/l3-vbr-v2.mp3"
  [ -s "$cache/l3-64k-mono.mp3" ] || lame --quiet -b 64 -m m "$src" "$cache/l3-64k-mono.mp3"
  if [ ! -s "$cache/l3-lsf-22k-64k.mp3" ]; then
    sox "$src" -r 22050 "$cache/source22.wav"
    lame --quiet -b 64 "$cache/source22.wav" "$cache/l3-lsf-22k-64k.mp3"
    rm -f "$cache/source22.wav"
  fi
  [ -s "$cache/l2-192k.mp2" ] || twolame --quiet -b 192 "$src" "$cache/l2-192k.mp2"
  if [ ! -s "$cache/l1-repeated.mp1" ]; then
    # Nothing here encodes Layer I: one reference stream (44.1 kHz stereo, no CRC), repeated.
    local one="$root/tests/data/l1-fl8.bit"
    for _ in $(seq 500); do cat "$one"; done >"$cache/l1-repeated.mp1"
  fi
}

# Wall time of one run in microseconds.
time_us() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || return 1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}

# Median in seconds of a list of microsecond times.
median_s() {
  printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END {
    m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.3f", m / 1e6 }'
}

# Peak resident set size in MB.
peak_mb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {
      printf "%.1f", $2 / 1024 }'
  else
    printf "n/a"
  fi
}

if [ $# -eq 0 ]; then
  corpus
  set -- "$cache/l3-128k-joint.mp3" "$cache/l3-320k.mp3" "$cache/l3-vbr-v2.mp3" \
    "$cache/l3-64k-mono.mp3" "$cache/l3-lsf-22k-64k.mp3" "$cache/l2-192k.mp2" \
    "$cache/l1-repeated.mp1"
fi

have mpg123 || echo "bench: mpg123 not found; no ratio" >&2
have ffmpeg || echo "bench: ffmpeg not found; its column is skipped (apt-get install --no-install-recommends ffmpeg)" >&2
[ -x /usr/bin/time ] || echo "bench: /usr/bin/time not found (package time); no peak memory" >&2

echo "tarvik-decode: $tarvik; median of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %10s %10s %10s %7s %10s %10s\n' file tarvik_s mpg123_s ffmpeg_s ratio tarvik_MB mpg123_MB
for f in "$@"; do
  # One warm-up run each, then the decoders take turns, so that a change in the machine's load
  # falls on all of them alike.
  tarvik_ok=1 mpg_ok=0 ff_ok=0
  "$tarvik" "$f" >/dev/null 2>&1 || tarvik_ok=0
  if have mpg123 && mpg123 -q -t "$f" >/dev/null 2>&1; then mpg_ok=1; fi
  if have ffmpeg && ffmpeg -v quiet -i "$f" -f null - >/dev/null 2>&1; then ff_ok=1; fi
  tt=() mt=() ft=()
  for _ in $(seq "$runs"); do
    [ $tarvik_ok = 1 ] && tt+=("$(time_us "$tarvik" "$f")")
    [ $mpg_ok = 1 ] && mt+=("$(time_us mpg123 -q -t "$f")")
    [ $ff_ok = 1 ] && ft+=("$(time_us ffmpeg -v quiet -i "$f" -f null -)")
  done
  t="fail" m="-" ff="-" mm="-" ratio="-"
  [ $tarvik_ok = 1 ] && t=$(median_s "${tt[@]}")
  if [ $mpg_ok = 1 ]; then
    m=$(median_s "${mt[@]}")
    mm=$(peak_mb mpg123 -q -t "$f")
  fi
  [ $ff_ok = 1 ] && ff=$(median_s "${ft[@]}")
  if [[ "$t" != fail && "$m" != - ]]; then
    ratio=$(awk -v a="$t" -v b="$m" 'BEGIN { printf "%.2f", a / b }')
  fi
  printf '%-22s %10s %10s %10s %7s %10s %10s\n' "$(basename "$f")" "$t" "$m" "$ff" "$ratio" \
    "$(peak_mb "$tarvik" "$f")" "$mm"
done
