#pragma once

#include "decoder/AudioOutput.h"
#include "decoder/FrameHeader.h"
#include "decoder/MpegStream.h"
#include "decoder/SynthesisFilter.h"

#include <cstdint>

// One coded subband of a Layer I or Layer II frame. The objects of a frame, called in subband
// order, together parse it: allocation, scale factor selection, scale factors, then samples.
//
// stereoMode: 0 both channels to their filters, 1 first channel only, 2 second channel only,
// 3 the average of both channels into filter 0.
class SubbandDecoder {
  public:
    explicit SubbandDecoder(std::uint32_t sb) : subband(sb) {}
    virtual ~SubbandDecoder() = default;

    virtual void readAllocation(MpegStream& stream, const FrameHeader& header, Crc16* crc) = 0;
    virtual void readScaleFactors(MpegStream& stream, const FrameHeader& header) = 0;
    virtual bool readSamples(MpegStream& stream) = 0;
    virtual bool writeSamples(int stereoMode, SynthesisFilter* filter0,
                              SynthesisFilter* filter1) = 0;
    virtual void readScfsi(MpegStream& /*stream*/, Crc16* /*crc*/) {}

  protected:
    std::uint32_t subband;
};

// Scale factors of ISO/IEC 11172-3 Table B.1: 2^(1 - i/3), entry 63 silent.
const float* scaleFactorTable();

// Routes the two channel values of a two-channel subband into the filters' inputs (in1 is null
// without a second filter) by stereoMode; an unallocated channel has value 0 and, outside the
// downmix, writes nothing.
inline void routeStereo(int stereoMode, std::uint32_t sb, bool has0, float v0, bool has1, float v1,
                        float* in0, float* in1) {
    switch (stereoMode) {
    case 0:
        if (has0) in0[sb] = v0;
        if (has1 && in1) in1[sb] = v1;
        break;
    case 1:
        if (has0) in0[sb] = v0;
        break;
    case 2:
        if (has1) in0[sb] = v1;
        break;
    default:
        if (has0 || has1) in0[sb] = 0.5f * ((has0 ? v0 : 0.0f) + (has1 ? v1 : 0.0f));
        break;
    }
}

inline float* inputOf(SynthesisFilter* filter) {
    return filter ? filter->input : nullptr;
}

// The sample part of a frame after the scale factors: `groups` rounds of readSamples on every
// subband, each followed by the `slots` time slots that writeSamples would give one by one,
// written by writeSlots straight into the filters' queued input rows (the filters transform
// four slots together). Subbands below `bound` are of class Pair, those above of class Joint;
// a single-channel frame has Single throughout. With the classes known and final, the calls are
// direct and inlined: no virtual call per subband and slot. Every subband object of a frame
// counts its groups and slots alike, so the fixed counts are the ones their return values
// would give.
template <class Single, class Pair, class Joint, int Groups, int Slots>
void decodeSubbandSamples(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                          bool singleChannel, MpegStream& stream, int stereoMode,
                          SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output) {
    if (bound > count || singleChannel) bound = count;
    for (int group = 0; group < Groups; ++group) {
        if (singleChannel) {
            for (std::uint32_t i = 0; i < count; ++i)
                static_cast<Single*>(subbands[i])->readSamples(stream);
        } else {
            for (std::uint32_t i = 0; i < bound; ++i)
                static_cast<Pair*>(subbands[i])->readSamples(stream);
            for (std::uint32_t i = bound; i < count; ++i)
                static_cast<Joint*>(subbands[i])->readSamples(stream);
        }
        float* rows0 = left->reserveSlots(Slots, output);
        float* rows1 = right ? right->reserveSlots(Slots, output) : nullptr;
        if (singleChannel) {
            for (std::uint32_t i = 0; i < count; ++i)
                static_cast<Single*>(subbands[i])->writeSlots(stereoMode, rows0, rows1);
        } else {
            for (std::uint32_t i = 0; i < bound; ++i)
                static_cast<Pair*>(subbands[i])->writeSlots(stereoMode, rows0, rows1);
            for (std::uint32_t i = bound; i < count; ++i)
                static_cast<Joint*>(subbands[i])->writeSlots(stereoMode, rows0, rows1);
        }
        left->commitSlots(Slots);
        if (right) right->commitSlots(Slots);
    }
    left->flush(output);
    if (right) right->flush(output);
}
