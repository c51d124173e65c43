#pragma once

#include "decoder/layer12/SubbandFields.h"

namespace tarvik {

// Layer I: per subband and channel a 4-bit allocation and one scale factor, then 12 slots of
// one sample per allocated channel.

// The allocations of every subband, fed into the CRC register of a protected frame.
void readLayerIAllocation(FrameBits& body, SubbandFields& fields, Crc16* crc);
// The scale factors of the allocated channels.
void readLayerIScaleFactors(FrameBits& body, SubbandFields& fields);

// The samples of the frame: the coded channels read slot by slot in stream order, scaled and
// routed by stereoMode into a block per filter (subband-major, 12 slots), then each filter runs
// its block at once.
void decodeLayerISamples(const SubbandFields& fields, FrameBits& body, int stereoMode,
                         SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output);

} // namespace tarvik
