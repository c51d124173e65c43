/*
 * Decodes each reference stream in one output variant at one vector level, hashes every output
 * sample with 64-bit FNV-1a, and checks the sample count and hash against the values recorded in
 * CASES. decodeVariant turns a Variant into DecodeOptions, decodeFile from PcmCompare.h runs the
 * whole stream into memory, and fnv1a reduces the output to one number. The test parameters are
 * every row of CASES paired with each of three vector levels. Levels the processor lacks are
 * skipped, and TearDown lifts the level limit again after each case. Setting TARVIK_PRINT_DIGESTS
 * prints each result as a ready-made CASES row.
 */
#include "PcmCompare.h"

#include "decoder/synthesis/CpuFeatures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <tuple>

using namespace tarvik;

// Every reference stream, decoded in every output mode that takes a different path through the
// decoders, must give exactly the samples it gave before the decoder was tuned for speed. A
// digest of the whole output catches a single changed sample anywhere; the accuracy tests
// against the reference decoders would let a one-step change pass.

namespace {

// FNV-1a, 64 bits, over the samples as little-endian bytes.
std::uint64_t fnv1a(const std::vector<std::int16_t>& pcm) {
    // Starts from the standard 64-bit FNV-1a offset basis. Each byte is XORed in first and then
    // multiplied by the FNV prime; that order is what makes this FNV-1a rather than FNV-1.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::int16_t s : pcm) {
        // The cast to uint16_t keeps the two's-complement bit pattern, so -2 becomes 0xFFFE and is
        // hashed as 0xFE then 0xFF. The byte order is fixed here rather than taken from the host,
        // so a digest is the same on any machine.
        const auto u = static_cast<std::uint16_t>(s);
        for (const unsigned char b :
             {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)}) {
            h ^= b;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// Each variant names one set of DecodeOptions built in decodeVariant. Mono, SecondChannel and
// Downmix set outputMode to 1, 2 and 3, while Stereo keeps the defaults.
enum class Variant {
    Stereo,
    Mono,
    SecondChannel,
    Downmix,
    // Layer III: a non-neutral equalizer (it starts after 128 frames) together with surround,
    // at full pre-amplification so that clipping is exercised as well.
    EqualizerSurround,
};

// Lower-case name used in the generated test names; for example, l1-fl1 with Downmix at Avx2
// becomes l1_fl1_downmix_avx2.
const char* variantName(Variant v) {
    switch (v) {
    case Variant::Stereo:
        return "stereo";
    case Variant::Mono:
        return "mono";
    case Variant::SecondChannel:
        return "second";
    case Variant::Downmix:
        return "downmix";
    case Variant::EqualizerSurround:
        return "eq_surround";
    }
    return "?";
}

// The enumerator's own name, for printing a case line that can be pasted into the table.
const char* enumName(Variant v) {
    switch (v) {
    case Variant::Stereo:
        return "Stereo";
    case Variant::Mono:
        return "Mono";
    case Variant::SecondChannel:
        return "SecondChannel";
    case Variant::Downmix:
        return "Downmix";
    case Variant::EqualizerSurround:
        return "EqualizerSurround";
    }
    return "?";
}

struct DigestCase {
    const char* stream;
    Variant variant;
    std::size_t samples;
    std::uint64_t digest;
};

// Gains (2K - level) / K with K = 2^(17 - band): boosts, cuts and a silenced band.
const float EQ_GAINS[16] = {1.5f, 0.75f, 1.25f,  0.5f, 1.875f, 1.0f,   0.25f, 1.125f,
                            0.0f, 1.75f, 0.625f, 1.0f, 1.5f,   0.875f, 2.0f,  0.5f};

DecodedFile decodeVariant(const std::string& path, Variant v) {
    // The array has static storage because its address is handed to the options. Every call
    // rewrites all 16 gains, so a run after EqualizerSurround goes back to gain 1.0 in every band.
    static std::atomic<float> gains[16];
    for (int i = 0; i < 16; ++i)
        gains[i].store(v == Variant::EqualizerSurround ? EQ_GAINS[i] : 1.0f);
    DecodeOptions o;
    o.equalizerGains = gains;
    // Only EqualizerSurround turns on surround and sets preamp to 65536; every other variant
    // leaves both at their DecodeOptions defaults.
    switch (v) {
    case Variant::Stereo:
        break;
    case Variant::Mono:
        o.outputMode = 1;
        break;
    case Variant::SecondChannel:
        o.outputMode = 2;
        break;
    case Variant::Downmix:
        o.outputMode = 3;
        break;
    case Variant::EqualizerSurround:
        o.surround = true;
        o.preamp = 65536;
        break;
    }
    return decodeFile(path, o);
}

// Each case runs at every vector level the processor has: the kernels of every level must give
// the same samples.
class OutputDigest : public ::testing::TestWithParam<std::tuple<DigestCase, VectorLevel>> {
  protected:
    // Restores the full supported level after each case, so a limit set in SamplesUnchanged does
    // not carry into later tests in the same binary.
    void TearDown() override { limitVectorLevel(supportedVectorLevel()); }
};

TEST_P(OutputDigest, SamplesUnchanged) {
    const DigestCase& c = std::get<0>(GetParam());
    const VectorLevel level = std::get<1>(GetParam());
    // Relies on the ordering of VectorLevel: a level above what the processor supports is skipped
    // rather than forced.
    if (level > supportedVectorLevel()) GTEST_SKIP() << "the processor lacks this level";
    limitVectorLevel(level);
    const DecodedFile d = decodeVariant(testDataPath(std::string(c.stream) + ".bit"), c.variant);
    // Stops here if the stream could not be opened, before an empty decode is hashed and compared.
    ASSERT_TRUE(d.opened);
    const std::uint64_t digest = fnv1a(d.pcm);
    // Printed before the checks, so a changed decode still prints its new row. The format matches
    // a CASES line, and enumName supplies the enumerator's spelling.
    if (std::getenv("TARVIK_PRINT_DIGESTS"))
        std::printf("    {\"%s\", Variant::%s, %zu, 0x%016llxull},\n", c.stream,
                    enumName(c.variant), d.pcm.size(), static_cast<unsigned long long>(digest));
    // The count is checked on its own, so a shortened or lengthened decode reports how many
    // samples it gave, not only a different digest.
    EXPECT_EQ(d.pcm.size(), c.samples);
    EXPECT_EQ(digest, c.digest) << std::hex << "got 0x" << digest;
}

const DigestCase CASES[] = {
    {"ILL2_wrongcrc", Variant::Stereo, 2304, 0x0986091dbb942611ull},
    {"ILL2_wrongcrc", Variant::Mono, 1152, 0xc4e8cdea286f2652ull},
    {"ILL2_wrongcrc", Variant::SecondChannel, 1152, 0xe66a9a9b49ed58f6ull},
    {"ILL2_wrongcrc", Variant::Downmix, 1152, 0x01391528c6a2b903ull},
    {"ILL4_sync", Variant::Stereo, 2304, 0x899e3cbd98d06f3eull},
    {"ILL4_sync", Variant::Mono, 1152, 0xf6dccfa7b91e9731ull},
    {"ILL4_sync", Variant::SecondChannel, 1152, 0x7c90938007996466ull},
    {"ILL4_sync", Variant::Downmix, 1152, 0xe286d8aad49209a7ull},
    {"l1-fl1", Variant::Stereo, 37632, 0x1bf08c69ad3d951cull},
    {"l1-fl1", Variant::Mono, 18816, 0x17c923d1f0cfeb93ull},
    {"l1-fl1", Variant::SecondChannel, 18816, 0x78a8940ed9c6bd36ull},
    {"l1-fl1", Variant::Downmix, 18816, 0x79a862d866ec639aull},
    {"l1-fl2", Variant::Stereo, 37632, 0x131f8d98e53c46cfull},
    {"l1-fl2", Variant::Mono, 18816, 0x9e3abaefe0bb398dull},
    {"l1-fl2", Variant::SecondChannel, 18816, 0xd9681e2d4aae22fbull},
    {"l1-fl2", Variant::Downmix, 18816, 0xffe84ed4707ced2full},
    {"l1-fl3", Variant::Stereo, 37632, 0xb24f5e37787737c2ull},
    {"l1-fl3", Variant::Mono, 18816, 0xd5c4dcc0cd8c5b09ull},
    {"l1-fl3", Variant::SecondChannel, 18816, 0xd07044a40707941aull},
    {"l1-fl3", Variant::Downmix, 18816, 0x1aede8e862ef423bull},
    {"l1-fl5", Variant::Stereo, 37632, 0x354138e7a0458306ull},
    {"l1-fl5", Variant::Mono, 18816, 0x2e30337a53b2d0e6ull},
    {"l1-fl5", Variant::SecondChannel, 18816, 0x7eb6c7ee73e47019ull},
    {"l1-fl5", Variant::Downmix, 18816, 0x3882fd5c2f668158ull},
    {"l1-fl7", Variant::Stereo, 48384, 0xe5342f1642880595ull},
    {"l1-fl7", Variant::Mono, 24192, 0xe8eb709d2d50f470ull},
    {"l1-fl7", Variant::SecondChannel, 24192, 0xe8eb709d2d50f470ull},
    {"l1-fl7", Variant::Downmix, 24192, 0xe8eb709d2d50f470ull},
    {"l1-fl8", Variant::Stereo, 37632, 0x89b8795c669c0f88ull},
    {"l1-fl8", Variant::Mono, 18816, 0xf022a7e93b225ddfull},
    {"l1-fl8", Variant::SecondChannel, 18816, 0x439c6f020765fef6ull},
    {"l1-fl8", Variant::Downmix, 18816, 0x6cf933b9e813d185ull},
    {"l2-fl10", Variant::Stereo, 112896, 0xc74f2a02743977a2ull},
    {"l2-fl10", Variant::Mono, 56448, 0xdd0e079a6e87d631ull},
    {"l2-fl10", Variant::SecondChannel, 56448, 0x209cf162918b65c6ull},
    {"l2-fl10", Variant::Downmix, 56448, 0x0529bc34185e191full},
    {"l2-fl11", Variant::Stereo, 112896, 0x646f4e84c0f12c24ull},
    {"l2-fl11", Variant::Mono, 56448, 0x57718ecbd7c8f6f6ull},
    {"l2-fl11", Variant::SecondChannel, 56448, 0xb810ce55d52baa93ull},
    {"l2-fl11", Variant::Downmix, 56448, 0x20c6d088ae9ab061ull},
    {"l2-fl12", Variant::Stereo, 112896, 0x4d9c52a2ba535046ull},
    {"l2-fl12", Variant::Mono, 56448, 0x19b587bf45149e8bull},
    {"l2-fl12", Variant::SecondChannel, 56448, 0x5a03cd9a8681b340ull},
    {"l2-fl12", Variant::Downmix, 56448, 0xd6ee4ac2473333d9ull},
    {"l2-fl15", Variant::Stereo, 36864, 0xfa061f35dfe3f309ull},
    {"l2-fl15", Variant::Mono, 18432, 0xd670c89e4ab752dfull},
    {"l2-fl15", Variant::SecondChannel, 18432, 0xd670c89e4ab752dfull},
    {"l2-fl15", Variant::Downmix, 18432, 0xd670c89e4ab752dfull},
    {"l2-fl16", Variant::Stereo, 145152, 0x2bd7f2a4e845cfe1ull},
    {"l2-fl16", Variant::Mono, 72576, 0xacf7596ccda2b82bull},
    {"l2-fl16", Variant::SecondChannel, 72576, 0xacf7596ccda2b82bull},
    {"l2-fl16", Variant::Downmix, 72576, 0xacf7596ccda2b82bull},
    {"l2-test32", Variant::Stereo, 145152, 0xb577cf2d60aac1eeull},
    {"l2-test32", Variant::Mono, 72576, 0x31d69aa42db50b3cull},
    {"l2-test32", Variant::SecondChannel, 72576, 0xa7fe0512010871abull},
    {"l2-test32", Variant::Downmix, 72576, 0xc3c2858e7cdac284ull},
    {"l1-fl4", Variant::Stereo, 18816, 0x61015337ab9794b3ull},
    {"l2-fl13", Variant::Stereo, 56448, 0x6a987bc1d7e120c0ull},
    {"M2L3_bitrate_16_all", Variant::Stereo, 274176, 0x446e421677461dd4ull},
    {"M2L3_bitrate_16_all", Variant::EqualizerSurround, 274176, 0x58f19649742b4674ull},
    {"M2L3_bitrate_22_all", Variant::Stereo, 274176, 0x99ea434bbe174567ull},
    {"M2L3_bitrate_22_all", Variant::EqualizerSurround, 274176, 0x5bddd7426a06b169ull},
    {"M2L3_compl24", Variant::Stereo, 122112, 0x162ae6a9823f2a16ull},
    {"M2L3_compl24", Variant::EqualizerSurround, 122112, 0x246b635b67199188ull},
    {"l3-compl", Variant::Stereo, 248832, 0xc73010f86ed7c5a5ull},
    {"l3-compl", Variant::EqualizerSurround, 248832, 0x8edcba260ba9ff3dull},
    {"l3-he_32khz", Variant::Stereo, 172800, 0x96ab2bb5dbf36c94ull},
    {"l3-he_32khz", Variant::EqualizerSurround, 172800, 0x467248842c8fc7c3ull},
    {"l3-he_44khz", Variant::Stereo, 472320, 0x533a38a1b007e594ull},
    {"l3-he_44khz", Variant::EqualizerSurround, 472320, 0x512aa36acd51d9d3ull},
    {"l3-he_48khz", Variant::Stereo, 172800, 0x96ab2bb5dbf36c94ull},
    {"l3-he_48khz", Variant::EqualizerSurround, 172800, 0x467248842c8fc7c3ull},
    {"l3-nonstandard-id3v1", Variant::Stereo, 1152, 0x4d533044f6e1aa85ull},
    {"l3-nonstandard-id3v1", Variant::EqualizerSurround, 1152, 0x42a063a03018bb86ull},
    {"l3-nonstandard-id3v2", Variant::Stereo, 1152, 0x4d533044f6e1aa85ull},
    {"l3-nonstandard-id3v2", Variant::EqualizerSurround, 1152, 0x42a063a03018bb86ull},
    {"l3-si", Variant::Stereo, 135936, 0x4a46c45505ab4bb4ull},
    {"l3-si", Variant::EqualizerSurround, 135936, 0xf75527c1fe73202full},
    {"l3-si_huff", Variant::Stereo, 86400, 0xdd71843e02b1674full},
    {"l3-si_huff", Variant::EqualizerSurround, 86400, 0xba94529f64b1fc1aull},
    {"l3-hecommon", Variant::Stereo, 69120, 0xc8fd44e9a59401b6ull},
    {"l3-hecommon", Variant::Mono, 34560, 0x62e669a74d48be94ull},
    {"l3-hecommon", Variant::Downmix, 34560, 0x02eec1142e9a1b6aull},
    {"l3-hecommon", Variant::EqualizerSurround, 69120, 0x789b543e43e94b50ull},
    {"l3-sin1k0db", Variant::Stereo, 725760, 0x0f97f68995e3370aull},
    {"l3-sin1k0db", Variant::Mono, 362880, 0xb28ebed47ee6ec6dull},
    {"l3-sin1k0db", Variant::Downmix, 362880, 0x4e568c5ee74a5da3ull},
    {"l3-sin1k0db", Variant::EqualizerSurround, 725760, 0x9766733b7a8cd0d7ull},
    {"l3-test45", Variant::Stereo, 946944, 0x32de14e923938e82ull},
    {"l3-test45", Variant::Mono, 473472, 0xd593dfc8d1a4d489ull},
    {"l3-test45", Variant::Downmix, 473472, 0xe44457420e17ae25ull},
    {"l3-test45", Variant::EqualizerSurround, 946944, 0xcaa6a88749707017ull},
};

const char* levelName(VectorLevel level) {
    switch (level) {
    case VectorLevel::Sse2:
        return "sse2";
    case VectorLevel::Avx2:
        return "avx2";
    case VectorLevel::Avx512:
        return "avx512";
    }
    return "?";
}

// Every row of CASES is paired with each of the three levels, so every row yields three tests;
// those above the processor's level are skipped at run time.
INSTANTIATE_TEST_SUITE_P(
    ReferenceStreams, OutputDigest,
    ::testing::Combine(::testing::ValuesIn(CASES),
                       ::testing::Values(VectorLevel::Sse2, VectorLevel::Avx2,
                                         VectorLevel::Avx512)),
    [](const ::testing::TestParamInfo<std::tuple<DigestCase, VectorLevel>>& info) {
        const DigestCase& c = std::get<0>(info.param);
        std::string n = std::string(c.stream) + "_" + variantName(c.variant) + "_" +
                        levelName(std::get<1>(info.param));
        // Test names may hold only letters, digits and underscores, so hyphens in stream names
        // such as l3-he_32khz are replaced.
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

} // namespace
