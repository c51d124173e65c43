#pragma once

#include "decoder/layer3/SideInfo.h"

namespace tarvik {

// lr of one channel -> hybridBuffer in subband order: short bands are interleaved back from
// window-major to line-major order (the long part of a mixed block is copied as it is). Lines
// `lines`..575 of lr must be zero (the short bands that start there are only cleared).
void reorder(const float lr[576], float hybridBuffer[32][18], const GranuleInfo& gi,
             const int* bands, int lines = 576);

// Alias-reduction butterflies between neighbouring subbands (none for pure short blocks, only
// the first boundary for mixed ones).
void antialias(float hybridBuffer[32][18], const GranuleInfo& gi);

// How many subbands of hybridBuffer may be non-zero after reorder and antialias, when lines
// `lines`..575 of lr are zero.
int nonZeroSubbands(int lines, const GranuleInfo& gi, const int* bands);

// IMDCT of every subband with overlap-add of the previous granule's second halves, then the
// frequency inversion (the odd slots of the odd subbands negated, as the polyphase filterbank
// expects; the subbands left zero past both bounds are not touched). Subbands
// from `active` on must hold only zeros, and so must the overlap rows from `overlapRows` on
// (their transform is skipped, and so is their overlap-add where both are zero). Returns the
// number of overlap rows that may now be non-zero, the overlapRows of the next granule.
int hybridSynthesis(float hybridBuffer[32][18], float overlap[32][18], const GranuleInfo& gi,
                    int active = 32, int overlapRows = 32);

} // namespace tarvik
