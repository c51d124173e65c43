#!/usr/bin/env bash
# Coverage-guided fuzzing of the readers (libFuzzer, ASan, UBSan; clang).
#
#   scripts/fuzz.sh --list               prints the target names
#   scripts/fuzz.sh TARGET SECONDS       builds TARGET when needed and fuzzes it that long
#   scripts/fuzz.sh --merge TARGET       adds the inputs of past runs that reach new code to
#                                        the committed corpus fuzz/corpus/TARGET
#   scripts/fuzz.sh --frame-times [DIR]  slowest frames of the decode inputs, in an optimised
#                                        build without sanitizers (build-fuzz-timing)
#
# A run starts from the committed corpus and the kept reproducers (fuzz/crashes/TARGET) and
# keeps what it learns in build-fuzz/corpus/TARGET. It runs at the lowest priority and in one
# process, so builds on a shared machine keep their cores. A finding (crash, leak, undefined
# behaviour, timeout, broken invariant) is written to build-fuzz/findings/TARGET/ and makes
# the script exit non-zero. FUZZ_ARGS adds libFuzzer options (for example -jobs stays unset).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(decode playlist settings tag)
build=build-fuzz

usage() {
  echo "usage: $0 --list | TARGET SECONDS | --merge TARGET | --frame-times [DIR...]" >&2
  exit 2
}

known() {
  local t
  for t in "${targets[@]}"; do [ "$t" = "$1" ] && return 0; done
  echo "$0: unknown target '$1' (known: ${targets[*]})" >&2
  exit 2
}

max_len() {
  case "$1" in
    decode) echo 32768 ;;
    playlist) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

compiler() {
  local c
  for c in clang++-14 clang++; do
    if command -v "$c" >/dev/null; then echo "$c"; return; fi
  done
  echo "$0: clang++ is needed (scripts/setup.sh installs clang-14)" >&2
  exit 1
}

build_timing() {
  local cxx
  cxx=$(compiler)
  if [ ! -f build-fuzz-timing/CMakeCache.txt ]; then
    cmake -S . -B build-fuzz-timing -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="${cxx/++/}" \
      -DCMAKE_BUILD_TYPE=Release -DTARVIK_UI=OFF -DTARVIK_TESTS=OFF -DTARVIK_FUZZ=ON >/dev/null
  fi
  nice -n 19 cmake --build build-fuzz-timing --target fuzz_frame_times -j2 >/dev/null
}

build_target() {
  local cxx
  cxx=$(compiler)
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="${cxx/++/}" \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O2 -g" \
      -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DTARVIK_UI=OFF -DTARVIK_TESTS=OFF -DTARVIK_FUZZ=ON >/dev/null
  fi
  nice -n 19 cmake --build "$build" --target "fuzz_$1" -j2 >/dev/null
}

[ $# -ge 1 ] || usage
case "$1" in
  --list)
    printf '%s\n' "${targets[@]}"
    exit 0
    ;;
  --frame-times)
    build_timing
    shift
    [ $# -gt 0 ] || set -- fuzz/corpus/decode fuzz/crashes/decode
    exec nice -n 19 build-fuzz-timing/fuzz/fuzz_frame_times "$@"
    ;;
  --merge)
    [ $# -eq 2 ] || usage
    known "$2"
    build_target "$2"
    mkdir -p "fuzz/corpus/$2" "$build/corpus/$2"
    nice -n 19 "$build/fuzz/fuzz_$2" -merge=1 -max_len="$(max_len "$2")" \
      "fuzz/corpus/$2" "$build/corpus/$2"
    exit 0
    ;;
esac

[ $# -eq 2 ] || usage
target=$1
seconds=$2
known "$target"
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || usage
build_target "$target"

mkdir -p "$build/corpus/$target" "$build/findings/$target" "fuzz/corpus/$target"
inputs=("$build/corpus/$target" "fuzz/corpus/$target")
[ -d "fuzz/crashes/$target" ] && inputs+=("fuzz/crashes/$target")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# -timeout: one input that takes a whole second is a hang for these readers.
# shellcheck disable=SC2086
exec nice -n 19 "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=2 \
  -rss_limit_mb=2048 -max_len="$(max_len "$target")" -print_final_stats=1 \
  -artifact_prefix="$build/findings/$target/" ${FUZZ_ARGS:-} "${inputs[@]}"
