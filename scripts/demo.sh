#!/usr/bin/env bash
# Installs what is needed, builds, and runs Tarvik's main job on the bundled demo file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
out="${TMPDIR:-/tmp}/tarvik-demo.wav"
./build/src/cli/tarvik-decode --info resources/demo.mp3
./build/src/cli/tarvik-decode resources/demo.mp3 "$out"
echo "Decoded resources/demo.mp3 to $out"
