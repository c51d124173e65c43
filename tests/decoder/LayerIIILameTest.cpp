#include "PcmCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace tarvik;

// Streams made by lame from synthesised signals, compared with mpg123 used as a black box.
// mpg123 rounds where we truncate, so one step of difference is expected; --no-gapless and
// lame -t (no info frame) keep the two outputs sample-aligned.

namespace {

bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string workDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tarvik-l3gen-XXXXXX";
        const char* d = mkdtemp(pattern);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

struct LameCase {
    const char* name;
    const char* signal;  // sox synth arguments (after the output file)
    const char* options; // lame options
    int rate;
    int channels;
};

class LayerIIIAgainstMpg123 : public ::testing::TestWithParam<LameCase> {};

TEST_P(LayerIIIAgainstMpg123, AgreesWithinOneStep) {
    if (!haveTool("sox") || !haveTool("lame") || !haveTool("mpg123"))
        GTEST_SKIP() << "sox, lame or mpg123 missing";
    const LameCase& c = GetParam();
    const std::string base = workDir() + "/" + c.name;
    const std::string wav = base + ".wav", mp3 = base + ".mp3", ref = base + ".pcm";
    const std::string synth = "sox -n -r " + std::to_string(c.rate) + " -c " +
                              std::to_string(c.channels) + " -b 16 '" + wav + "' synth " +
                              c.signal + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(synth.c_str()), 0) << synth;
    const std::string encode =
        std::string("lame --quiet -t ") + c.options + " '" + wav + "' '" + mp3 + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
    const std::string decode =
        "mpg123 -q --no-gapless -s '" + mp3 + "' > '" + ref + "' 2>/dev/null";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;

    const DecodedFile d = decodeFile(mp3);
    ASSERT_TRUE(d.opened);
    const std::vector<std::int16_t> expected = readPcmFile(ref);
    ASSERT_FALSE(expected.empty());
    // Same length: every frame decoded, nothing dropped or added.
    EXPECT_EQ(d.pcm.size(), expected.size());
    const PcmComparison cmp = comparePcm(expected, d.pcm);
    EXPECT_LE(cmp.maxDiff, 1) << c.name;
    EXPECT_GE(cmp.psnr, 92.0) << c.name;
    std::printf("%s: %zu samples, max diff %d, PSNR %.2f dB\n", c.name, cmp.compared, cmp.maxDiff,
                cmp.psnr);
}

// Signals: a chord with a sweep (busy spectrum, joint stereo decisions), pink noise (all
// bands and the escape tables), and clicks (sharp transients that force short blocks).
#define CHORD "5 sine 440 sine 1250 sine 5000-9000 remix - gain -6"
INSTANTIATE_TEST_SUITE_P(
    LameStreams, LayerIIIAgainstMpg123,
    ::testing::Values(
        LameCase{"js128", "5 sine 300-3000 pinknoise gain -8", "-b 128 -m j", 44100, 2},
        LameCase{"stereo320", "5 pinknoise sine 1000 gain -6", "-b 320 -m s", 44100, 2},
        LameCase{"vbr2", "5 sine 200-12000 pinknoise gain -6", "-V 2", 44100, 2},
        LameCase{"mono64", "5 pinknoise gain -6", "-b 64 -m m", 44100, 1},
        LameCase{"lsf16", "5 sine 300-6000 pinknoise gain -6", "-b 48 -m j", 16000, 2},
        LameCase{"lsf22", "5 pinknoise sine 700 gain -6", "-b 64 -m j", 22050, 2},
        LameCase{"lsf24", "5 sine 100-9000 pinknoise gain -6", "-b 56 -m s", 24000, 2},
        LameCase{"transients", "5 square 4 gain -3 : synth 5 pinknoise amod 0 0 0 gain -20",
                 "-b 128 -m j", 44100, 2},
        // MPEG-2.5: each of its three rates, mono and stereo, and short blocks at 8 kHz, whose
        // bands are its own.
        LameCase{"mpeg25_8k_mono", "5 pinknoise gain -6", "-b 16 -m m", 8000, 1},
        LameCase{"mpeg25_8k_transients",
                 "5 square 4 gain -3 : synth 5 pinknoise amod 0 0 0 gain -20", "-b 24 -m j", 8000,
                 2},
        LameCase{"mpeg25_11k", "5 sine 100-5000 pinknoise gain -6", "-b 24 -m j", 11025, 2},
        LameCase{"mpeg25_12k", "5 pinknoise sine 700 gain -6", "-b 32 -m s", 12000, 2},
        // Free format, MPEG-1 (padded frames at 44.1 kHz) and LSF.
        LameCase{"freeformat200", CHORD, "--freeformat -b 200 -m j", 44100, 2},
        LameCase{"freeformat_lsf", "5 pinknoise sine 700 gain -6", "--freeformat -b 72 -m j", 22050,
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
