#pragma once

#include "decoder/AudioOutput.h"

// Polyphase synthesis filterbank of one output channel: 32 subband samples in, 32 PCM
// samples out per run. The V history is kept in two halves of 32 rows x 16 columns so that
// every output sample is the dot product of one window row with one history row.
class SynthesisFilter {
  public:
    SynthesisFilter(int channel, float gain);
    SynthesisFilter(const SynthesisFilter&) = delete;
    SynthesisFilter& operator=(const SynthesisFilter&) = delete;

    // Consumes input (and clears it), hands 32 samples of `channel` to the output.
    void run(AudioOutput& output);

    int channelNumber() const { return channel; }
    float gainValue() const { return gain; }
    int ringPosition() const { return ringOffset; }
    bool firstHalfCurrent() const { return currentHalf == 0; }

    // Subband samples of the current time slot, written by the layer decoders; every run
    // leaves it all zero, so a decoder only writes the subbands it has samples for.
    alignas(32) float input[32] = {};

    // Window coefficients D[j + 32m] at row j, column m (unscaled).
    static const float (&window())[32][16];

  private:
    alignas(32) float halves[2][32][16] = {};
    int currentHalf = 0;
    int ringOffset = 15;
    int channel;
    float gain;
};
