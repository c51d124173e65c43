#!/usr/bin/env bash
# Checks that two builds of tarvik-decode give byte-identical PCM on the benchmark corpus in
# every output mode, equalizer and surround included: a speed change must not move a sample.
#
#   bench/same-output.sh OLD_TARVIK_DECODE NEW_TARVIK_DECODE [CACHE_DIR]
#
# The corpus is the one bench/run.sh makes (run it once first).
set -euo pipefail

old="$1"
new="$2"
cache="${3:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvik-bench}"
eq="65536,98304,24576,20480,2048,4096,3584,896,1024,64,176,64,16,18,0,6"
status=0
shopt -s nullglob
files=("$cache"/*.mp3 "$cache"/*.mp2 "$cache"/*.mp1)
[ ${#files[@]} -gt 0 ] || { echo "same-output: no corpus in $cache (run bench/run.sh)" >&2; exit 1; }
for f in "${files[@]}"; do
  for opts in "--mode stereo" "--mode mono" "--mode downmix" "--eq $eq --surround --preamp 65536"; do
    # shellcheck disable=SC2086
    a=$("$old" $opts "$f" - | md5sum)
    # shellcheck disable=SC2086
    b=$("$new" $opts "$f" - | md5sum)
    if [ "$a" != "$b" ]; then
      echo "DIFFERENT: $(basename "$f") $opts"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "same-output: identical on ${#files[@]} files in 4 modes each"
exit $status
