#pragma once

#include "decoder/AudioOutput.h"

#include <immintrin.h>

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

    // Consumes input (and clears it), hands 32 samples of `channel` to the output.
    void run(AudioOutput& output);

    // The same as `slots` runs, for a block of time slots held outside `input`: the sample of
    // subband sb in slot t is samples[sb * stride + t], the block 32 rows of stride values
    // (slots <= stride). Several slots share each transform's vector instructions; `input` is
    // neither read nor cleared.
    void runSlots(const float* samples, int stride, int slots, AudioOutput& output);

    // Like run, but the transform of this slot may wait, so that four slots share it: the
    // samples reach the output when the queue is full or at flush. run and runSlots flush
    // first, so the slots always come out in order.
    void runDeferred(AudioOutput& output);
    void flush(AudioOutput& output);

    // For decoders that make several slots at once: the input rows of the next `count` (<= 12)
    // queued slots, 32 floats each, one after the other and all zero; the caller writes the
    // subbands it has samples for and then queues them with commitSlots.
    float* reserveSlots(int count, AudioOutput& output);
    void commitSlots(int count) { queuedSlots += count; }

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
    // Stores the new V vector from the 32 transform outputs, windows, delivers, advances.
    void emit(const float* x, AudioOutput& output);
    // The transform of up to four slots held in the lanes of x, then emit for each in order.
    void transform(__m128 (&x)[32], int slots, AudioOutput& output);
    // The same for eight slots (subband sb of slot l at samples[sb * stride + l]) with AVX2.
    void transform8(const float* samples, int stride, int slots, AudioOutput& output);
    // The same from eight lanes already loaded, and from eight queued slots from `first`.
    void transform8(const __m256* x, int slots, AudioOutput& output);
    void transformQueued8(int first, int slots, AudioOutput& output);

    alignas(64) double halves[2][16][32] = {}; // [half][column][row], float values
    // Deferred slots, slot-major, with room for whole Layer I and Layer II groups (1 and 3
    // slots) and for the zero lanes of a last, partial group of eight.
    static constexpr int QUEUE_SLOTS = 12;
    alignas(16) float queued[QUEUE_SLOTS + 4][32] = {};
    int queuedSlots = 0;
    // The samples of the last run (a member, so that emit needs no aligned stack frame).
    alignas(32) std::int16_t pcm[32] = {};
    int currentHalf = 0;
    int ringOffset = 15;
    int channel;
    float gain;
};
