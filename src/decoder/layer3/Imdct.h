#pragma once

namespace tarvik {

// Inverse MDCT of one subband: 18 frequency lines in, 36 windowed time samples out. Block
// types 0, 1 and 3 are the long transforms with their windows; type 2 is three short
// transforms of 6 lines (in[3k + w] is line k of window w) overlapped by 6.
void imdct(const float in[18], float out[36], int blockType);

// imdct of one subband followed by the overlap-add: x[k] becomes output k plus overlap[k], and
// overlap[k] output k + 18. Lines `lines`..17 of x must be zero (they are skipped).
void imdctOverlapAdd(float x[18], float overlap[18], int blockType, int lines);

} // namespace tarvik
