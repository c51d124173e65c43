#pragma once

#include "decoder/SubbandDecoder.h"

// Layer II subband decoders: 12 granules of three samples per allocated channel, each
// granule's samples scaled by one of three scale factors (parts of four granules).

// One quantisation class as the decoders use it.
struct QuantClass {
    std::uint32_t steps = 0;
    std::uint32_t bits = 0;          // bits of one code (a grouped code covers three samples)
    const float* grouping = nullptr; // steps^3 triples for the grouped classes, else null
    float step = 0;                  // 2^(1 - bits), ungrouped only
    float c = 0, d = 0;
    std::uint32_t groupCodes = 0; // steps^3: the grouped codes that have a table entry
};

// Allocation table (ALLOC_* of DecoderTables.h) used by a frame with this header.
int layerIIAllocationTable(const FrameHeader& header);
// Class of allocation code `alloc` in subband sb of table `table`, or null for code 0.
const QuantClass* layerIIClass(int table, std::uint32_t sb, std::uint32_t alloc);
std::uint32_t layerIIAllocationBits(int table, std::uint32_t sb);

// The per-channel part shared by the three classes.
struct LayerIIChannel {
    const QuantClass* quant = nullptr;
    std::uint32_t allocation = 0;
    std::uint32_t scfsi = 0;
    float scaleFactor[3] = {};
    float samples[3] = {};

    template <class Bits> void readScaleFactors(Bits& stream);
    template <class Bits> void readTriple(Bits& stream);
};

class LayerIISubband final : public SubbandDecoder {
  public:
    explicit LayerIISubband(std::uint32_t sb) : SubbandDecoder(sb) {}
    void readAllocation(MpegStream& stream, const FrameHeader& header, Crc16* crc) override;
    template <class Bits>
    void readAllocationFrom(Bits& stream, const FrameHeader& header, Crc16* crc);
    void readScfsi(MpegStream& stream, Crc16* crc) override;
    template <class Bits> void readScfsiFrom(Bits& stream, Crc16* crc);
    void readScaleFactors(MpegStream& stream, const FrameHeader& header) override;
    template <class Bits> void readScaleFactorsFrom(Bits& stream, const FrameHeader& header);
    bool readSamples(MpegStream& stream) override;
    const LayerIIChannel& channelData() const { return channel; }
    bool writeSamples(int stereoMode, SynthesisFilter* filter0, SynthesisFilter* filter1) override;

  private:
    void writeSlot(int stereoMode, std::uint32_t index, float* in0, float* in1);
    LayerIIChannel channel;
    int table = 0;
    std::uint32_t granule = 0;
    std::uint32_t sampleIndex = 0;
};

class LayerIIStereoSubband final : public SubbandDecoder {
  public:
    explicit LayerIIStereoSubband(std::uint32_t sb) : SubbandDecoder(sb) {}
    void readAllocation(MpegStream& stream, const FrameHeader& header, Crc16* crc) override;
    template <class Bits>
    void readAllocationFrom(Bits& stream, const FrameHeader& header, Crc16* crc);
    void readScfsi(MpegStream& stream, Crc16* crc) override;
    template <class Bits> void readScfsiFrom(Bits& stream, Crc16* crc);
    void readScaleFactors(MpegStream& stream, const FrameHeader& header) override;
    template <class Bits> void readScaleFactorsFrom(Bits& stream, const FrameHeader& header);
    bool readSamples(MpegStream& stream) override;
    const LayerIIChannel& channelData(int c) const { return channel[c]; }
    bool writeSamples(int stereoMode, SynthesisFilter* filter0, SynthesisFilter* filter1) override;

  private:
    void writeSlot(int stereoMode, std::uint32_t index, float* in0, float* in1);
    LayerIIChannel channel[2];
    int table = 0;
    std::uint32_t granule = 0;
    std::uint32_t sampleIndex = 0;
};

class LayerIIIntensitySubband final : public SubbandDecoder {
  public:
    explicit LayerIIIntensitySubband(std::uint32_t sb) : SubbandDecoder(sb) {}
    void readAllocation(MpegStream& stream, const FrameHeader& header, Crc16* crc) override;
    template <class Bits>
    void readAllocationFrom(Bits& stream, const FrameHeader& header, Crc16* crc);
    void readScfsi(MpegStream& stream, Crc16* crc) override;
    template <class Bits> void readScfsiFrom(Bits& stream, Crc16* crc);
    void readScaleFactors(MpegStream& stream, const FrameHeader& header) override;
    template <class Bits> void readScaleFactorsFrom(Bits& stream, const FrameHeader& header);
    bool readSamples(MpegStream& stream) override;
    const LayerIIChannel& channelData(int c) const { return channel[c]; }
    bool writeSamples(int stereoMode, SynthesisFilter* filter0, SynthesisFilter* filter1) override;

  private:
    void writeSlot(int stereoMode, std::uint32_t index, float* in0, float* in1);
    // Channel 0 carries the allocation, class and samples; both carry scfsi and scale factors.
    LayerIIChannel channel[2];
    int table = 0;
    std::uint32_t granule = 0;
    std::uint32_t sampleIndex = 0;
};

// The samples of a Layer II frame (after its scale factors): the coded channels of the frame
// read granule by granule in stream order, scaled and routed by stereoMode into a block per
// filter (subband-major, 36 slots), then each filter runs the block at once. The samples are
// those that readSamples and writeSamples on every subband would give.
void decodeLayerIISamples(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                          bool singleChannel, MpegStream& stream, int stereoMode,
                          SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output);

// One kind of field of every subband of a Layer II frame, through the register-held reader; see
// readSubbandFields.
void readLayerIIFields(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                       bool singleChannel, SubbandFields fields, MpegStream& stream,
                       const FrameHeader& header, Crc16* crc);
