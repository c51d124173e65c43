#include "decoder/synthesis/CpuFeatures.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace {

VectorLevel detect() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return VectorLevel::Avx512;
    // The AVX2 kernels use FMA as well, which every processor with AVX2 has in practice.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorLevel::Avx2;
    return VectorLevel::Sse2;
}

VectorLevel fromEnvironment(VectorLevel best) {
    const char* v = std::getenv("TARVIK_VECTOR");
    if (!v) return best;
    VectorLevel wanted = best;
    if (std::strcmp(v, "sse2") == 0) wanted = VectorLevel::Sse2;
    if (std::strcmp(v, "avx2") == 0) wanted = VectorLevel::Avx2;
    return wanted < best ? wanted : best;
}

// Read on every kernel call: a relaxed load of one word.
std::atomic<int> current{static_cast<int>(fromEnvironment(detect()))};

} // namespace

VectorLevel supportedVectorLevel() {
    static const VectorLevel best = detect();
    return best;
}

VectorLevel vectorLevel() {
    return static_cast<VectorLevel>(current.load(std::memory_order_relaxed));
}

void limitVectorLevel(VectorLevel level) {
    const VectorLevel best = supportedVectorLevel();
    current.store(static_cast<int>(level < best ? level : best), std::memory_order_relaxed);
}

bool useBmi2() {
    static const bool hasBmi2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return hasBmi2 && vectorLevel() >= VectorLevel::Avx2;
}

} // namespace tarvik
