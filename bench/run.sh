#!/usr/bin/env bash
# Whole-program decoding speed of tarvik-decode against the other decoders on this machine.
#
#   bench/run.sh [--baseline] [-f] [-n RUNS] [-b TARVIK_DECODE] [-c CACHE_DIR] [FILE...]
#
# Makes the corpus once (two 240 s signals of 44.1 kHz stereo from sox, encoded by lame and
# twolame, a short file for start-up, and a Layer I reference stream repeated to a few seconds
# of work) in CACHE_DIR (default ${XDG_CACHE_HOME:-~/.cache}/tarvik-bench; never committed),
# then prints per file the median wall time of `tarvik-decode FILE` (decode and discard) and of
# each peer (`mpg123 -q -t`, `madplay -o null`, `ffmpeg -f null`), the paired-median ratios
# tarvik/mpg123 and tarvik/fastest peer, and the peak resident memory of tarvik and mpg123.
# madplay is installed here when missing (it is small); ffmpeg only with -f (about 57 MB).
# --baseline times the baseline x86-64 paths instead: TARVIK_VECTOR=sse2 against
# `mpg123 --cpu generic`. Timings are only as quiet as the machine: run it when nothing else
# is building, and compare medians.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
runs=7
tarvik=""
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarvik-bench"
baseline=0
with_ffmpeg=0
args=()
for a in "$@"; do
  if [ "$a" = --baseline ]; then baseline=1; else args+=("$a"); fi
done
set -- ${args[@]+"${args[@]}"}
while getopts "fn:b:c:h" opt; do
  case "$opt" in
    f) with_ffmpeg=1 ;;
    n) runs="$OPTARG" ;;
    b) tarvik="$OPTARG" ;;
    c) cache="$OPTARG" ;;
    *) sed -n '2,16p' "$0"; exit 0 ;;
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

missing=()
command -v madplay >/dev/null 2>&1 || missing+=(madplay)
[ $with_ffmpeg = 1 ] && ! have ffmpeg && missing+=(ffmpeg)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "bench: installing ${missing[*]} (for comparison only)" >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null || echo "bench: could not install ${missing[*]}" >&2
fi

mkdir -p "$cache"

# The tonal/transient signal: plucked chords on a sawtooth left and a square right, each note
# struck at full level and fading within a quarter second, over a click every half second:
# long stretches of few strong partials broken by sharp attacks, the opposite of the noise.
tonal_source() {
  local out="$1" bar=() i f
  local notes=(110 147 165 220 196 262 330 247)
  for i in "${!notes[@]}"; do
    f=${notes[$i]}
    sox -n -r 44100 -c 2 -b 16 "$cache/note$i.wav" synth 0.25 sawtooth "$f" square \
      "$((f * 3 / 2))" fade q 0 0.25 0.22 gain -10
    bar+=("$cache/note$i.wav")
  done
  sox "${bar[@]}" "$cache/bar.wav" repeat 119
  sox -n -r 44100 -c 2 -b 16 "$cache/clicks.wav" synth 0.01 whitenoise fade q 0 0.01 0.008 \
    gain -6 pad 0 0.49 repeat 479
  sox -m "$cache/bar.wav" "$cache/clicks.wav" "$out"
  rm -f "${bar[@]}" "$cache/bar.wav" "$cache/clicks.wav"
}

corpus() {
  local src="$cache/source.wav" tonal="$cache/source-tonal.wav"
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
  if [ ! -s "$tonal" ]; then
    echo "bench: making the 240 s tonal/transient signal" >&2
    tonal_source "$tonal"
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
  [ -s "$cache/l3-lsf-24k-48k.mp3" ] ||
    lame --quiet --resample 24 -b 48 "$src" "$cache/l3-lsf-24k-48k.mp3"
  [ -s "$cache/l2-192k.mp2" ] || twolame --quiet -b 192 "$src" "$cache/l2-192k.mp2"
  [ -s "$cache/l2-384k.mp2" ] || twolame --quiet -b 384 "$src" "$cache/l2-384k.mp2"
  [ -s "$cache/t-l3-128k-joint.mp3" ] ||
    lame --quiet -b 128 -m j "$tonal" "$cache/t-l3-128k-joint.mp3"
  [ -s "$cache/t-l3-vbr-v2.mp3" ] || lame --quiet -V 2 "$tonal" "$cache/t-l3-vbr-v2.mp3"
  [ -s "$cache/t-l3-lsf-22k-64k.mp3" ] ||
    lame --quiet --resample 22.05 -b 64 "$tonal" "$cache/t-l3-lsf-22k-64k.mp3"
  [ -s "$cache/t-l3-lsf-24k-48k.mp3" ] ||
    lame --quiet --resample 24 -b 48 "$tonal" "$cache/t-l3-lsf-24k-48k.mp3"
  [ -s "$cache/t-l2-384k.mp2" ] || twolame --quiet -b 384 "$tonal" "$cache/t-l2-384k.mp2"
  if [ ! -s "$cache/l1-repeated.mp1" ]; then
    # Nothing here encodes Layer I: one reference stream (44.1 kHz stereo, no CRC), repeated.
    local one="$root/tests/data/l1-fl8.bit"
    for _ in $(seq 500); do cat "$one"; done >"$cache/l1-repeated.mp1"
  fi
  # A quarter second: its time is almost all start-up, to the first sample and out.
  if [ ! -s "$cache/short-0.24s.mp3" ]; then
    sox "$src" "$cache/short.wav" trim 0 0.24
    lame --quiet -b 128 "$cache/short.wav" "$cache/short-0.24s.mp3"
    rm -f "$cache/short.wav"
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

# Median of a list of numbers.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END {
    print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

# Median in seconds of a list of microsecond times.
median_s() { awk -v m="$(median "$@")" 'BEGIN { printf "%.3f", m / 1e6 }'; }

# Median of the run-by-run ratios of two equally long lists of times: "A... -- B...".
paired_ratio() {
  local a=() b=() seen=0 x i r=()
  for x in "$@"; do
    if [ "$x" = -- ]; then seen=1; elif [ $seen = 0 ]; then a+=("$x"); else b+=("$x"); fi
  done
  for i in "${!a[@]}"; do r+=("$(awk -v p="${a[$i]}" -v q="${b[$i]}" 'BEGIN { print p / q }')"); done
  awk -v m="$(median "${r[@]}")" 'BEGIN { printf "%.2f", m }'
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

# The command line with which decoder $1 decodes file $2 to nothing, in the array `cmd`.
command_of() {
  local base=()
  if [ $baseline = 1 ]; then base=(--cpu generic); fi
  case $1 in
    tarvik)
      cmd=("$tarvik" "$2") ;;
    mpg123) cmd=(mpg123 ${base[@]+"${base[@]}"} -q -t "$2") ;;
    madplay) cmd=(madplay -Q -o null:/dev/null "$2") ;;
    ffmpeg) cmd=(ffmpeg -v quiet -i "$2" -f null -) ;;
  esac
}

if [ $# -eq 0 ]; then
  corpus
  set -- "$cache/short-0.24s.mp3" \
    "$cache/l3-128k-joint.mp3" "$cache/l3-320k.mp3" "$cache/l3-vbr-v2.mp3" \
    "$cache/l3-64k-mono.mp3" "$cache/l3-lsf-22k-64k.mp3" "$cache/l3-lsf-24k-48k.mp3" \
    "$cache/l2-192k.mp2" "$cache/l2-384k.mp2" \
    "$cache/t-l3-128k-joint.mp3" "$cache/t-l3-vbr-v2.mp3" "$cache/t-l3-lsf-22k-64k.mp3" \
    "$cache/t-l3-lsf-24k-48k.mp3" "$cache/t-l2-384k.mp2" \
    "$cache/l1-repeated.mp1"
fi

if [ $baseline = 1 ]; then
  peers=(mpg123)
  # Set for the whole run rather than through `env`, whose own start would count against tarvik
  # on the short file; mpg123 does not read it.
  export TARVIK_VECTOR=sse2
  echo "bench: baseline paths: tarvik with TARVIK_VECTOR=sse2 against mpg123 --cpu generic" >&2
else
  peers=(mpg123 madplay ffmpeg)
fi
present=()
for p in "${peers[@]}"; do
  if have "$p"; then present+=("$p"); else echo "bench: $p not found; its column is skipped" >&2; fi
done
[ -x /usr/bin/time ] || echo "bench: /usr/bin/time not found (package time); no peak memory" >&2

echo "tarvik-decode: $tarvik; median of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
head="$(printf '%-22s %9s' file tarvik_s)"
for p in "${peers[@]}"; do head+="$(printf ' %9s' "${p}_s")"; done
head+="$(printf ' %13s %14s %9s %9s' tarvik/mpg123 tarvik/fastest tarvik_MB mpg123_MB)"
echo "$head"
for f in "$@"; do
  # One warm-up run each (a decoder that fails it is left out), then the decoders take turns,
  # so that a change in the machine's load falls on all of them alike.
  ok=()
  for who in tarvik "${present[@]}"; do
    command_of "$who" "$f"
    if "${cmd[@]}" >/dev/null 2>&1; then ok+=("$who"); fi
  done
  declare -A times=()
  for _ in $(seq "$runs"); do
    for who in "${ok[@]}"; do
      command_of "$who" "$f"
      times[$who]+=" $(time_us "${cmd[@]}")"
    done
  done
  row="$(printf '%-22s' "$(basename "$f")")"
  fastest="" best=""
  for who in tarvik "${peers[@]}"; do
    if [ -n "${times[$who]:-}" ]; then
      # shellcheck disable=SC2086
      m=$(median_s ${times[$who]})
      if [ "$who" != tarvik ] && { [ -z "$best" ] || awk -v a="$m" -v b="$best" 'BEGIN { exit !(a < b) }'; }; then
        best="$m" fastest="$who"
      fi
    else
      m="-"
      [ "$who" = tarvik ] && m="fail"
    fi
    row+="$(printf ' %9s' "$m")"
  done
  to_mpg="-" to_best="-"
  if [ -n "${times[tarvik]:-}" ]; then
    # shellcheck disable=SC2086
    [ -n "${times[mpg123]:-}" ] && to_mpg=$(paired_ratio ${times[tarvik]} -- ${times[mpg123]})
    # shellcheck disable=SC2086
    [ -n "$fastest" ] && to_best="$(paired_ratio ${times[tarvik]} -- ${times[$fastest]}) $fastest"
  fi
  tm="-" mm="-"
  command_of tarvik "$f"
  [ -n "${times[tarvik]:-}" ] && tm=$(peak_mb "${cmd[@]}")
  command_of mpg123 "$f"
  [ -n "${times[mpg123]:-}" ] && mm=$(peak_mb "${cmd[@]}")
  row+="$(printf ' %13s %14s %9s %9s' "$to_mpg" "$to_best" "$tm" "$mm")"
  echo "$row"
  unset times
done
