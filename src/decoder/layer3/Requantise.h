#pragma once

#include <cstdint>

#include "decoder/layer3/SideInfo.h"

namespace tarvik {

// i^(4/3) for i = 0..511.
const float* pow43Table();
// 2^(-i/2). The standard's fields keep the index below 64, except the short lines of an
// intensity-coded LSF right channel (5-bit scale factors, up to 90); the table covers them
// with the same formula rather than reading past its end.
inline constexpr int GAIN_TABLE_SIZE = 128;
const float* gainTable();

// 2^((globalGain - 210) / 4) rounded to float, the scale of a granule's global gain (0..255).
float globalScale(std::uint32_t globalGain);

// is -> xr for one granule of one channel: global gain, scale factors, subblock gains and the
// 4/3 power law. `bands` is the ScaleFactorBands row. Lines from `nonZero` on are known to be
// 0 in `is` (decodeHuffman says where its values end) and are set to 0 without further work.
void requantise(const std::int32_t is[576], float xr[576], const GranuleInfo& gi,
                const ScaleFactors& sf, const std::int32_t* bands, int nonZero = 576);

} // namespace tarvik
