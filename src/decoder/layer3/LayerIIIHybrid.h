#pragma once

#include "decoder/layer3/SideInfo.h"

namespace tarvik {

// lr of one channel -> hybridBuffer in subband order: short bands are interleaved back from
// window-major to line-major order (the long part of a mixed block is copied as it is).
void reorder(const float lr[576], float hybridBuffer[32][18], const GranuleInfo& gi,
             const int* bands);

// Alias-reduction butterflies between neighbouring subbands (none for pure short blocks, only
// the first boundary for mixed ones).
void antialias(float hybridBuffer[32][18], const GranuleInfo& gi);

// IMDCT of every subband with overlap-add of the previous granule's second halves.
void hybridSynthesis(float hybridBuffer[32][18], float overlap[32][18], const GranuleInfo& gi);

// Negates the odd slots of the odd subbands, as the polyphase filterbank expects.
void frequencyInversion(float hybridBuffer[32][18]);

} // namespace tarvik
