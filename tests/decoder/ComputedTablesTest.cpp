// The Layer III tables that are formulas, kept as compile-time data: each entry must be the
// float the decoder's formula gives through the C library, bit for bit, or every stream's
// samples would move.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "decoder/layer3/LayerIIIComputedTables.h"
#include "decoder/layer3/Requantise.h"

using namespace tarvik;

namespace {

constexpr double PI = 3.14159265358979323846;

// The argument passes through a volatile, so the compiler cannot fold the call with its own
// (differently rounded) arithmetic: the value is the C library's, as at run time.
double libm(double (*f)(double), double x) {
    volatile double v = x;
    return f(v);
}

double powOf(double base, double exponent) {
    volatile double b = base;
    return std::pow(b, exponent);
}

float f32(double x) {
    return static_cast<float>(x);
}

void expectSame(float table, float formula, const char* name, int i, int j = 0) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(table), std::bit_cast<std::uint32_t>(formula))
        << name << "[" << i << "][" << j << "]: " << table << " != " << formula;
}

} // namespace

TEST(ComputedTables, RequantisationEqualsItsFormula) {
    for (int i = 0; i < 512; ++i)
        expectSame(POW43[i], f32(powOf(static_cast<double>(i), 4.0 / 3.0)), "POW43", i);
    for (int i = 0; i < GAIN_TABLE_SIZE; ++i)
        expectSame(GAIN[i], f32(powOf(2.0, -i / 2.0)), "GAIN", i);
    EXPECT_EQ(pow43Table(), POW43);
    EXPECT_EQ(gainTable(), GAIN);
}

TEST(ComputedTables, ImdctEqualsItsFormula) {
    const auto sinAt = [](double x) { return f32(libm(std::sin, x)); };
    for (int k = 0; k < 36; ++k) {
        const float windows[4] = {
            sinAt(PI / 36 * (k + 0.5)),
            k < 18   ? sinAt(PI / 36 * (k + 0.5))
            : k < 24 ? 1.0f
            : k < 30 ? sinAt(PI / 12 * (k - 18 + 0.5))
                     : 0.0f,
            k < 12 ? sinAt(PI / 12 * (k + 0.5)) : 0.0f,
            k < 6    ? 0.0f
            : k < 12 ? sinAt(PI / 12 * (k - 6 + 0.5))
            : k < 18 ? 1.0f
                     : sinAt(PI / 36 * (k + 0.5)),
        };
        for (int t = 0; t < 4; ++t)
            expectSame(IMDCT_WINDOW[t][k], windows[t], "IMDCT_WINDOW", t, k);
    }
    for (int k = 0; k < 18; ++k)
        for (int r = 0; r < 24; ++r) {
            const int n = r < 9 ? r : r + 9;
            const float c = r < 18 ? f32(libm(std::cos, PI / 72 * (2 * n + 19) * (2 * k + 1))) : 0;
            expectSame(IMDCT_COS_LONG[k][r], c, "IMDCT_COS_LONG", k, r);
        }
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 12; ++i)
            expectSame(IMDCT_SHORT_MATRIX[k][i],
                       f32(libm(std::sin, PI / 12 * (i + 0.5)) *
                           libm(std::cos, PI / 24 * (2 * i + 7) * (2 * k + 1))),
                       "IMDCT_SHORT_MATRIX", k, i);
}
