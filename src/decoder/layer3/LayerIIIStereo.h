#pragma once

#include <cstdint>

#include "decoder/layer3/SideInfo.h"

namespace tarvik {

// tan(p * pi / 12), with 1.0e11 in place of infinity at p = 6.
const float* intensityRatioTable();
// [scale][n]: 0.840896415256^n and 0.707106781188^n.
const float (*lsfIntensityTable())[32];

// What processStereo needs to know about the frame.
struct StereoFrame {
    std::uint32_t channels; // 1 or 2
    std::uint32_t mode;     // header mode
    std::int32_t modeExtension;
    bool mpeg1;
    const std::int32_t* bands; // ScaleFactorBands row
};

// xr of both channels -> lr: mid/side and intensity stereo, MPEG-1 and LSF. Uses the block
// layout of channel 0 (gi0), and of channel 1 the scale factors (intensity positions) and,
// for LSF, the intensity scale (scalefac_compress bit 0 of gi1).
void processStereo(const StereoFrame& f, const GranuleInfo& gi0, const GranuleInfo& gi1,
                   const ScaleFactors& sf1, const float xr[2][576], float lr[2][576]);

// Mixes the two channels into lr[0] over lines 0..323 only (the mix stops at subband 18).
void downmix(float lr[2][576]);

// Doubles the two highest lines of subbands 16..31 (18 sb + 16 and 18 sb + 17) in both
// channels, in frequency order before reordering: the "digital surround enhancement".
void applySurround(float lr[2][576]);

} // namespace tarvik
