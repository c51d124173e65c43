#pragma once

#include "decoder/layer12/SubbandFields.h"

namespace tarvik {

// Layer II: per subband and channel an allocation (its width from the frame's allocation table),
// a scale factor selection and one to three scale factors, then 12 granules of three samples per
// allocated channel, each granule scaled by the scale factor of its part (four granules).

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

// The allocations of every subband, then the scale factor selection of the allocated channels,
// both fed into the CRC register of a protected frame.
void readLayerIIAllocation(FrameBits& body, const FrameHeader& header, SubbandFields& fields,
                           Crc16* crc);
// The scale factors of the allocated channels, as many per channel as its selection says.
void readLayerIIScaleFactors(FrameBits& body, SubbandFields& fields);

// The samples of the frame: the coded channels read granule by granule in stream order, scaled
// and routed by stereoMode into a block per filter (subband-major, 36 slots), then each filter
// runs its block at once.
void decodeLayerIISamples(const SubbandFields& fields, FrameBits& body, int stereoMode,
                          SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output);

} // namespace tarvik
