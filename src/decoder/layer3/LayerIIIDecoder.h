#pragma once

#include <atomic>
#include <cstdint>

#include "decoder/layer3/BitReservoir.h"
#include "decoder/layer3/SideInfo.h"

namespace tarvik {

struct FrameBits;
class FrameHeader;
class SynthesisFilter;
class AudioOutput;

// Decodes one Layer III frame at a time (MPEG-1 and the LSF extension) down to the synthesis
// filters. It owns the bit reservoir and the IMDCT overlap, so one decoder serves one stream
// from its first Layer III frame until the stream closes or the decode thread replaces it.
class LayerIIIDecoder {
  public:
    LayerIIIDecoder(FrameBits& body, FrameHeader& header, SynthesisFilter* synthesisLeft,
                    SynthesisFilter* synthesisRight /* null with one output channel */,
                    AudioOutput& output,
                    int stereoMode /* 0 stereo, 1 first channel, 2 second, 3 downmix */,
                    bool surround, const std::atomic<float>* eqGains /* 16 gains, read live */);
    LayerIIIDecoder(const LayerIIIDecoder&) = delete;
    LayerIIIDecoder& operator=(const LayerIIIDecoder&) = delete;

    // One Layer III frame to PCM; calls output.writeFrame() once, or not at all when the
    // frame's main data reaches back before the bytes received (the frame is dropped).
    void decodeFrame();
    // After a seek: forget the reservoir and the overlap. The equalizer delay keeps counting.
    void reset();

    std::uint32_t framesDecoded() const { return frameCount; }

    // New filters after a pre-amplification change: the gain is heard from the next granule on,
    // while the reservoir, the overlap and the equalizer delay carry on undisturbed.
    void setSynthesisFilters(SynthesisFilter* left, SynthesisFilter* right) {
        synthesisLeft = left;
        if (synthesisRight) synthesisRight = right;
    }

  private:
    // Channels, and the channels synthesised, for the mode of the loaded frame.
    void followChannelMode();
    void decodeGranule(std::uint32_t gr, bool silent);
    // Channel ch from lr to the subband samples the synthesis filters take (lines
    // lrLines..575 of lr are zero).
    void hybridStages(std::uint32_t ch, const GranuleInfo& gi, int lrLines,
                      float (&subbands)[32][18]);

    FrameBits& body;
    FrameHeader& header;
    SynthesisFilter* synthesisLeft;
    SynthesisFilter* synthesisRight;
    AudioOutput& output;
    int stereoMode;
    bool surround;
    const std::atomic<float>* eqGains;

    BitReservoir reservoir;
    SideInfo sideInfo;
    ScaleFactors scaleFactors[2];

    alignas(16) std::int32_t is[576];
    alignas(16) float xr[2][576];
    alignas(16) float lr[2][576];
    alignas(16) float hybridBuffer[2][32][18]; // the channels synthesised, in order
    alignas(16) float overlap[2][32][18];
    int overlapRows[2] = {0, 0}; // rows of overlap that may be non-zero

    std::uint32_t granules;
    std::uint32_t channels = 0;
    std::uint32_t firstChannel;
    std::uint32_t lastChannel;
    std::int32_t sfreqIndex;
    std::int32_t bytesReceived = 0;
    std::int32_t part2Start = 0;
    std::uint32_t frameCount = 0;
};

} // namespace tarvik
