#pragma once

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

// Routes the two channel values of a two-channel subband into the filters by stereoMode;
// an unallocated channel has value 0 and, outside the downmix, writes nothing.
inline void routeStereo(int stereoMode, std::uint32_t sb, bool has0, float v0, bool has1, float v1,
                        SynthesisFilter* filter0, SynthesisFilter* filter1) {
    switch (stereoMode) {
    case 0:
        if (has0) filter0->input[sb] = v0;
        if (has1 && filter1) filter1->input[sb] = v1;
        break;
    case 1:
        if (has0) filter0->input[sb] = v0;
        break;
    case 2:
        if (has1) filter0->input[sb] = v1;
        break;
    default:
        if (has0 || has1) filter0->input[sb] = 0.5f * ((has0 ? v0 : 0.0f) + (has1 ? v1 : 0.0f));
        break;
    }
}
