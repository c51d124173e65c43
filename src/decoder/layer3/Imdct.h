#pragma once

namespace tarvik {

// Inverse MDCT of one subband: 18 frequency lines in, 36 windowed time samples out. Block
// types 0, 1 and 3 are the long transforms with their windows; type 2 is three short
// transforms of 6 lines (in[3k + w] is line k of window w) overlapped by 6.
void imdct(const float in[18], float out[36], int blockType);

// imdct of subbands 0..active - 1, each followed by the overlap-add and the frequency
// inversion: x[sb][k] becomes output k plus overlap[sb][k] (negated for odd sb and odd k, as
// the polyphase filterbank expects), and overlap[sb][k] output k + 18. The first `longRows`
// subbands take the normal window (the long part of a mixed block), the others `blockType`. A
// subband whose lines are all zero only takes the saved half. Returns the number of subbands
// up to the last one transformed: from there on the overlap rows are zero.
int imdctSubbands(float x[][18], float overlap[][18], int active, int longRows, int blockType);

// Subbands from..to - 1 with a zero spectrum: x takes the saved half (frequency inversion
// included) and the overlap rows become zero.
void overlapOnlySubbands(float x[][18], float overlap[][18], int from, int to);

} // namespace tarvik
