#pragma once

#include "decoder/AudioOutput.h"

#include <immintrin.h>

namespace tarvik {

// Polyphase synthesis filterbank of one output channel: 32 subband samples in, 32 PCM
// samples out per run. The V history is kept in two halves of 32 rows x 16 columns so that
// every output sample is the dot product of one window row with one history row. Each half is
// stored column by column (one V vector's 32 rows side by side): the windowing then computes
// neighbouring output samples in vector lanes, while every sample adds its own 16 products in
// the same order as a row-by-row loop would.
class SynthesisFilter {
  public:
    SynthesisFilter(int channel, float gain);
    SynthesisFilter(const SynthesisFilter&) = delete;
    SynthesisFilter& operator=(const SynthesisFilter&) = delete;

    // Runs `slots` time slots, handing 32 samples of `channel` per slot to the output: the sample
    // of subband sb in slot t is samples[sb * stride + t], the block 32 rows of stride values
    // (slots <= stride). Several slots share each transform's vector instructions.
    void runSlots(const float* samples, int stride, int slots, AudioOutput& output);

    // runSlots of two filters over blocks of the same shape, slot by slot in turn: while the two
    // stand at the same ring position (they do from their start, when they always run
    // together) each window vector is loaded once for both. Each channel receives exactly the
    // samples its own runSlots would give.
    static void runSlotsPair(SynthesisFilter& left, SynthesisFilter& right,
                             const float* leftSamples, const float* rightSamples, int stride,
                             int slots, AudioOutput& output);

    int ringPosition() const { return ringOffset; }
    bool firstHalfCurrent() const { return currentHalf == 0; }

    // Window coefficients D[j + 32m] at row j, column m (unscaled).
    static const float (&window())[32][16];

  private:
    // Stores the new V vector from the 32 transform outputs.
    void storeColumns(const float* x);
    void advance();
    // storeColumns, windows, delivers, advances.
    void emit(const float* x, AudioOutput& output);
    // The same for one slot of two filters in step.
    static void emitPair(SynthesisFilter& left, SynthesisFilter& right, const float* xl,
                         const float* xr, AudioOutput& output);

    alignas(64) double halves[2][16][32] = {}; // [half][column][row], float values
    // The samples of the last run (a member, so that emit needs no aligned stack frame).
    alignas(32) std::int16_t pcm[32] = {};
    int currentHalf = 0;
    int ringOffset = 15;
    int channel;
    float gain;
};

} // namespace tarvik
