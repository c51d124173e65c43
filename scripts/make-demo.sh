#!/usr/bin/env bash
# Regenerates resources/demo.mp3: 16 s of synthesised chords and sweeps (sox), encoded as
# MPEG-1 Layer III with lame. Everything in it is made here, so it carries nobody's rights.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Four chords of four seconds, each a triad of plucked tones with a slow fade.
chord() { # name f1 f2 f3
    sox -n -r 44100 -c 2 "$tmp/$1.wav" synth 4 pluck "$2" pluck "$3" pluck "$4" \
        remix 1,2 1,3 gain -n -6 fade q 0.02 4 0.5
}
chord c1 261.63 329.63 392.00
chord c2 220.00 261.63 329.63
chord c3 174.61 220.00 261.63
chord c4 196.00 246.94 293.66
sox "$tmp/c1.wav" "$tmp/c2.wav" "$tmp/c3.wav" "$tmp/c4.wav" "$tmp/chords.wav"

# A rising sine sweep on the left and a falling one on the right, quieter, under the chords.
sox -n -r 44100 -c 2 "$tmp/sweep.wav" synth 16 sine 100-4000 sine 4000-100 gain -n -18 \
    fade q 1 16 1

sox -m "$tmp/chords.wav" "$tmp/sweep.wav" "$tmp/demo.wav" gain -n -1
lame --quiet -b 128 -m j --noreplaygain --id3v2-only --tt "Tarvik demo" --ta "Tarvik" \
    "$tmp/demo.wav" resources/demo.mp3
echo "wrote resources/demo.mp3"
