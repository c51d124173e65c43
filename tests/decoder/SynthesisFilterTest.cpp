#include "decoder/synthesis/SynthesisFilter.h"
#include "decoder/DecoderTables.h"
#include "decoder/PcmSinks.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace tarvik;

namespace {

// One time slot of 32 subband samples through the filter.
void runSlot(SynthesisFilter& f, const float (&in)[32], AudioOutput& out) {
    f.runSlots(in, 1, 1, out);
}

std::int16_t truncateClip(double w) {
    if (w > 32767.0) return 32767;
    if (w < -32768.0) return -32768;
    return static_cast<std::int16_t>(w);
}

// The filterbank of ISO/IEC 11172-3 written out directly: 64 x 32 matrixing into a 1024-value
// shift register, then the 512-tap window, all in double precision.
class DirectSynthesis {
  public:
    explicit DirectSynthesis(double g) : gain(g) {}
    void run(const float* in, std::int16_t* out) {
        for (int i = 1023; i >= 64; --i)
            v[i] = v[i - 64];
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            for (int k = 0; k < 32; ++k)
                sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64) * in[k];
            v[i] = sum;
        }
        double u[512];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 32; ++j) {
                u[64 * i + j] = v[128 * i + j];
                u[64 * i + 32 + j] = v[128 * i + 96 + j];
            }
        for (int j = 0; j < 32; ++j) {
            double s = 0;
            for (int i = 0; i < 16; ++i)
                s += u[j + 32 * i] * (SYNTHESIS_WINDOW_K[j + 32 * i] / 65536.0);
            out[j] = truncateClip(s * gain);
        }
    }

  private:
    double gain;
    double v[1024] = {};
};

TEST(SynthesisFilter, SilenceInSilenceOut) {
    SynthesisFilter f(0, 32768.0f);
    PcmBufferSink sink(1);
    const float silence[32] = {};
    for (int i = 0; i < 40; ++i)
        runSlot(f, silence, sink);
    sink.writeFrame();
    ASSERT_EQ(sink.samples().size(), 40u * 32);
    for (std::int16_t s : sink.samples())
        ASSERT_EQ(s, 0);
}

TEST(SynthesisFilter, FirstRunIsTheImpulseResponseOfSubbandZero) {
    SynthesisFilter f(0, 32768.0f);
    PcmBufferSink sink(1);
    const float impulse[32] = {1.0f};
    runSlot(f, impulse, sink);
    sink.writeFrame();
    ASSERT_EQ(sink.samples().size(), 32u);
    for (int j = 0; j < 32; ++j) {
        const double expected =
            SYNTHESIS_WINDOW_K[j] / 65536.0 * std::cos((16 + j) * M_PI / 64) * 32768.0;
        EXPECT_NEAR(sink.samples()[j], static_cast<int>(expected), 1) << j;
        // truncation toward zero: never further from zero than the exact value
        EXPECT_LE(std::abs(sink.samples()[j]), std::abs(expected) + 1e-9) << j;
    }
}

// Random subband signals over many runs: the fast DCT, the two halves, the ring offset and the
// 16 windowing variants together must agree with the direct formula to one step.
TEST(SynthesisFilter, AgreesWithTheDirectFilterbank) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    SynthesisFilter fast(1, 32768.0f);
    DirectSynthesis direct(32768.0);
    PcmBufferSink sink(2);
    std::vector<std::int16_t> expected;
    for (int run = 0; run < 100; ++run) {
        float in[32];
        for (int k = 0; k < 32; ++k)
            in[k] = (k < 8 || run % 3 == 0) ? value(rng) * 0.5f : 0.0f;
        runSlot(fast, in, sink);
        std::int16_t out[32];
        direct.run(in, out);
        expected.insert(expected.end(), out, out + 32);
    }
    sink.writeFrame();
    int maxDiff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        maxDiff = std::max(maxDiff, std::abs(int(sink.samples()[2 * i + 1]) - int(expected[i])));
    EXPECT_LE(maxDiff, 1);
}

TEST(SynthesisFilter, ClipsToSixteenBits) {
    SynthesisFilter f(0, 65536.0f);
    PcmBufferSink sink(1);
    const float loud[32] = {2.0f, -2.0f};
    for (int run = 0; run < 16; ++run)
        runSlot(f, loud, sink);
    sink.writeFrame();
    int high = 0, low = 0;
    for (std::int16_t s : sink.samples()) {
        high += s == 32767;
        low += s == -32768;
    }
    EXPECT_GT(high, 0);
    EXPECT_GT(low, 0);
}

TEST(SynthesisFilter, RingReturnsAfterSixteenRuns) {
    SynthesisFilter f(0, 1.0f);
    DiscardSink sink;
    EXPECT_EQ(f.ringPosition(), 15);
    EXPECT_TRUE(f.firstHalfCurrent());
    const float silence[32] = {};
    for (int i = 0; i < 16; ++i) {
        runSlot(f, silence, sink);
        EXPECT_EQ(f.ringPosition(), i & 15);
    }
    EXPECT_EQ(f.ringPosition(), 15);
    EXPECT_TRUE(f.firstHalfCurrent());
    EXPECT_EQ(sink.count, 16u * 32);
}

TEST(SynthesisFilter, WindowRowsHoldTheStandardsCoefficients) {
    const auto& w = SynthesisFilter::window();
    EXPECT_FLOAT_EQ(w[0][0], 0.0f);
    EXPECT_NEAR(w[0][1], -0.000442505, 1e-9);
    EXPECT_NEAR(w[0][8], 1.144989014, 1e-9);
    EXPECT_NEAR(w[1][0], -0.000015259, 1e-9);
}

} // namespace
