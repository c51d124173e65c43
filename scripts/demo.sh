#!/usr/bin/env bash
# Installs what is needed, builds, and opens the player window on the bundled demo file, which
# plays at once and closes the window at its end (TARVIK_AUDIO chooses the sound device).
# Without a display the player says so and plays the demo in the terminal instead (into a WAV
# file when there is no sound device either).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
./build/src/cli/tarvik-decode --info resources/demo.mp3
./build/src/ui/tarvik resources/demo.mp3
