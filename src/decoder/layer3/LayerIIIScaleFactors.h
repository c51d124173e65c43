#pragma once

#include <cstdint>

#include "decoder/layer3/BitReservoir.h"
#include "decoder/layer3/SideInfo.h"

namespace tarvik {

// MPEG-1 scale factors of granule gr of one channel. Groups whose scfsi bit is set keep the
// values of granule 0 in granule 1.
void readScaleFactors(BitReservoir& br, const GranuleInfo& gi, const std::uint32_t scfsi[4],
                      std::uint32_t gr, ScaleFactors& sf);

// LSF scale factors of one channel; sets gi.preflag. intensityRight: this is channel 1 and
// the frame's mode extension has the intensity bit.
void readScaleFactorsLsf(BitReservoir& br, GranuleInfo& gi, bool intensityRight, ScaleFactors& sf);

// The LSF slen values and blocknumber for a scalefac_compress (exposed for tests).
void lsfScaleFactorLayout(std::uint32_t sfc, bool intensityRight, std::int32_t slen[4],
                          std::int32_t& blocknumber, std::uint32_t& preflag);

} // namespace tarvik
