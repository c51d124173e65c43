#pragma once

namespace tarvik {

// Which vector instructions the decoder's kernels use. Every level computes exactly the same
// samples (every lane rounds as the baseline code would: a fused multiply-add is used only
// where the product is exact, so that it rounds the same sum); a higher level only does more lanes
// per instruction. The level is the best the processor has, lowered by TARVIK_VECTOR=sse2|avx2 in
// the environment or by limitVectorLevel (tests compare the levels with each other, benchmarks time
// them).
enum class VectorLevel { Sse2 = 0, Avx2 = 1, Avx512 = 2 };

VectorLevel vectorLevel();

// Uses at most `level` from now on (never more than the processor has).
void limitVectorLevel(VectorLevel level);

// The best level of this processor, whatever the limit.
VectorLevel supportedVectorLevel();

// Whether the bit readers may use BMI2 shifts: with the AVX2 level or above (so that
// TARVIK_VECTOR=sse2 runs the baseline code throughout) on a processor that has them.
bool useBmi2();

} // namespace tarvik
