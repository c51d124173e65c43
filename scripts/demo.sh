#!/usr/bin/env bash
# Installs what is needed, builds, and plays the bundled demo file through the sound device
# (TARVIK_AUDIO chooses it; without a sound device the player says so and plays into a WAV file).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
./build/src/cli/tarvik-decode --info resources/demo.mp3
./build/src/cli/tarvik-decode --play resources/demo.mp3
