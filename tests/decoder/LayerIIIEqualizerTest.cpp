#include "PcmCompare.h"

#include "decoder/layer3/LayerIIIStereo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>

using namespace tarvik;

namespace {

struct Gains {
    std::atomic<float> g[16];
    explicit Gains(float band3 = 1.0f) {
        for (auto& x : g)
            x = 1.0f;
        g[3] = band3;
    }
};

DecodedFile decodeWith(const std::string& name, const std::atomic<float>* gains,
                       bool surround = false) {
    DecodeOptions o;
    o.equalizerGains = gains;
    o.surround = surround;
    return decodeFile(testDataPath(name), o);
}

// Power of x (one channel of interleaved PCM) in [lo, hi] Hz relative to its total power,
// from a plain DFT over `n` samples starting at `start`.
double bandShare(const std::vector<std::int16_t>& pcm, int channels, int channel, std::size_t start,
                 int n, double rate, double lo, double hi) {
    double in = 0, all = 0;
    for (int k = 1; k < n / 2; ++k) {
        std::complex<double> acc = 0;
        for (int t = 0; t < n; ++t)
            acc += double(pcm[(start + t) * channels + channel]) *
                   std::polar(1.0, -2 * M_PI * k * t / n);
        const double p = std::norm(acc);
        const double f = k * rate / n;
        all += p;
        if (f >= lo && f <= hi) in += p;
    }
    return all > 0 ? in / all : 0;
}

// Gain 0 on subband 3 (1033..1378 Hz at 22.05 kHz): the first 129 frames are untouched,
// from frame 130 on what was removed is exactly subband 3's part of the signal.
TEST(LayerIIIEqualizer, SubbandGainActsFromFrame130) {
    const char* name = "l3-test45.bit"; // 22.05 kHz stereo, 822 frames
    Gains unity, cut(0.0f), boost(2.0f);
    const DecodedFile a = decodeWith(name, unity.g);
    const DecodedFile b = decodeWith(name, cut.g);
    const DecodedFile c = decodeWith(name, boost.g);
    ASSERT_EQ(a.pcm.size(), b.pcm.size());
    ASSERT_EQ(a.pcm.size(), c.pcm.size());
    const int channels = a.channels;
    const std::size_t frameSamples = 576 * channels;
    const std::size_t untouched = 129 * frameSamples;
    ASSERT_GT(a.pcm.size(), untouched + 20 * frameSamples);
    for (std::size_t i = 0; i < untouched; ++i)
        ASSERT_EQ(a.pcm[i], b.pcm[i]) << "sample " << i;
    // The filterbank is linear: (unity - cut) equals (boost - unity) up to truncation.
    std::vector<std::int16_t> removed, added;
    double energy = 0;
    for (std::size_t i = untouched; i < a.pcm.size(); ++i) {
        removed.push_back(static_cast<std::int16_t>(a.pcm[i] - b.pcm[i]));
        added.push_back(static_cast<std::int16_t>(c.pcm[i] - a.pcm[i]));
        energy += double(removed.back()) * removed.back();
    }
    EXPECT_GT(energy / double(removed.size()), 1e4);
    int worst = 0;
    for (std::size_t i = 0; i < removed.size(); ++i)
        worst = std::max(worst, std::abs(removed[i] - added[i]));
    EXPECT_LE(worst, 2);
    // What was removed lies in subband 3 (allowing the filters' transition bands).
    EXPECT_GT(bandShare(removed, channels, 0, 20 * 576, 2048, 22050, 900, 1500), 0.95);
}

// Layers I and II are neither equalized nor enhanced.
TEST(LayerIIIEqualizer, LayerIAndIIUnaffected) {
    Gains cut(0.0f);
    for (const char* name : {"l1-fl1.bit", "l2-fl10.bit"}) {
        const DecodedFile plain = decodeWith(name, nullptr);
        const DecodedFile shaped = decodeWith(name, cut.g, true);
        ASSERT_FALSE(plain.pcm.empty()) << name;
        EXPECT_EQ(plain.pcm, shaped.pcm) << name;
    }
}

// Surround doubles lines 18 sb + 16 and 18 sb + 17 of subbands 16..31 in both channels, and
// nothing else.
TEST(LayerIIIEnhancement, DoublesTheTwoTopLinesOfTheUpperSubbands) {
    static float lr[2][576];
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 576; ++i)
            lr[ch][i] = float(i + 1000 * ch);
    applySurround(lr);
    int doubled = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 576; ++i) {
            const bool top = i >= 288 && (i % 18 == 16 || i % 18 == 17);
            EXPECT_EQ(lr[ch][i], float(i + 1000 * ch) * (top ? 2.0f : 1.0f)) << ch << " " << i;
            doubled += top;
        }
    EXPECT_EQ(doubled, 64);
    EXPECT_EQ(lr[0][304], 2 * 304.0f);
    EXPECT_EQ(lr[0][305], 2 * 305.0f);
    EXPECT_EQ(lr[0][303], 303.0f);
    EXPECT_EQ(lr[0][306], 306.0f);
}

TEST(LayerIIIEnhancement, ChangesLayer3Output) {
    const DecodedFile plain = decodeWith("l3-compl.bit", nullptr);
    const DecodedFile enhanced = decodeWith("l3-compl.bit", nullptr, true);
    ASSERT_EQ(plain.pcm.size(), enhanced.pcm.size());
    EXPECT_NE(plain.pcm, enhanced.pcm);
}

} // namespace
