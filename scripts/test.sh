#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the release build, then every test once
# more under AddressSanitizer and UndefinedBehaviorSanitizer (the window's tests included: they
# run offscreen, and Qt is clean under both). The real-time sound-server tests run in the release
# build only: under the sanitizers the decoder is several times slower, and on a busy machine it
# can fall behind real time, which those tests would take for a fault of the player.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j"$(nproc)")

# The microbenchmarks are built here too (not run), so a change that breaks them shows.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON -DTARVIK_UI=ON -DTARVIK_BENCH=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build build-asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j"$(nproc)" --label-exclude sound)
