#pragma once

#include "decoder/SubbandDecoder.h"

// Layer I subband decoders: 12 groups of one sample per allocated channel.

class LayerISubband final : public SubbandDecoder {
  public:
    explicit LayerISubband(std::uint32_t sb) : SubbandDecoder(sb) {}
    void readAllocation(MpegStream& stream, const FrameHeader& header, Crc16* crc) override;
    template <class Bits>
    void readAllocationFrom(Bits& stream, const FrameHeader& header, Crc16* crc);
    void readScaleFactors(MpegStream& stream, const FrameHeader& header) override;
    template <class Bits> void readScaleFactorsFrom(Bits& stream, const FrameHeader& header);
    bool readSamples(MpegStream& stream) override;
    bool writeSamples(int stereoMode, SynthesisFilter* filter0, SynthesisFilter* filter1) override;

  private:
    friend void decodeLayerISamples(SubbandDecoder* const*, std::uint32_t, std::uint32_t, bool,
                                    MpegStream&, int, SynthesisFilter*, SynthesisFilter*,
                                    AudioOutput&);
    std::uint32_t allocation = 0;
    std::uint32_t bits = 0;
    float a = 0, b = 0, scaleFactor = 0;
    std::uint32_t code = 0;
    std::uint32_t group = 0;
};

class LayerIStereoSubband final : public SubbandDecoder {
  public:
    explicit LayerIStereoSubband(std::uint32_t sb) : SubbandDecoder(sb) {}
    void readAllocation(MpegStream& stream, const FrameHeader& header, Crc16* crc) override;
    template <class Bits>
    void readAllocationFrom(Bits& stream, const FrameHeader& header, Crc16* crc);
    void readScaleFactors(MpegStream& stream, const FrameHeader& header) override;
    template <class Bits> void readScaleFactorsFrom(Bits& stream, const FrameHeader& header);
    bool readSamples(MpegStream& stream) override;
    bool writeSamples(int stereoMode, SynthesisFilter* filter0, SynthesisFilter* filter1) override;

  private:
    friend void decodeLayerISamples(SubbandDecoder* const*, std::uint32_t, std::uint32_t, bool,
                                    MpegStream&, int, SynthesisFilter*, SynthesisFilter*,
                                    AudioOutput&);
    std::uint32_t allocation[2] = {};
    std::uint32_t bits[2] = {};
    float a[2] = {}, b[2] = {}, scaleFactor[2] = {};
    std::uint32_t code[2] = {};
    std::uint32_t group = 0;
};

class LayerIIntensitySubband final : public SubbandDecoder {
  public:
    explicit LayerIIntensitySubband(std::uint32_t sb) : SubbandDecoder(sb) {}
    void readAllocation(MpegStream& stream, const FrameHeader& header, Crc16* crc) override;
    template <class Bits>
    void readAllocationFrom(Bits& stream, const FrameHeader& header, Crc16* crc);
    void readScaleFactors(MpegStream& stream, const FrameHeader& header) override;
    template <class Bits> void readScaleFactorsFrom(Bits& stream, const FrameHeader& header);
    bool readSamples(MpegStream& stream) override;
    bool writeSamples(int stereoMode, SynthesisFilter* filter0, SynthesisFilter* filter1) override;

  private:
    friend void decodeLayerISamples(SubbandDecoder* const*, std::uint32_t, std::uint32_t, bool,
                                    MpegStream&, int, SynthesisFilter*, SynthesisFilter*,
                                    AudioOutput&);
    std::uint32_t allocation = 0;
    std::uint32_t bits = 0;
    float a = 0, b = 0, scaleFactor[2] = {};
    std::uint32_t code = 0;
    std::uint32_t group = 0;
};

// The samples of a Layer I frame (after its scale factors): the coded channels read slot by
// slot in stream order, scaled and routed by stereoMode into a block per filter (subband-major,
// 12 slots), then each filter runs the block at once. The samples are those that readSamples
// and writeSamples on every subband would give.
void decodeLayerISamples(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                         bool singleChannel, MpegStream& stream, int stereoMode,
                         SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output);

// One kind of field of every subband of a Layer I frame, through the register-held reader; see
// readSubbandFields.
void readLayerIFields(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                      bool singleChannel, SubbandFields fields, MpegStream& stream,
                      const FrameHeader& header, Crc16* crc);
