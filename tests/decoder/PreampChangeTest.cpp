#include "decoder/PcmSinks.h"
#include "decoder/StreamDecoder.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarvik;

namespace {

// Decodes the file, changing the preamp after `changeAfter` frames; `changedAt` receives the
// number of samples written before the change.
std::vector<std::int16_t> decodeWithPreampChange(const std::string& path, int changeAfter,
                                                 std::int32_t newPreamp,
                                                 std::size_t* changedAt = nullptr) {
    StreamDecoder dec(path.c_str());
    EXPECT_TRUE(dec.ok());
    PcmBufferSink sink(2);
    dec.start(sink, DecodeOptions{});
    for (int frame = 0; dec.decodeFrame(); ++frame)
        if (frame + 1 == changeAfter) {
            if (changedAt) *changedAt = sink.samples().size();
            dec.setPreamp(newPreamp);
        }
    return sink.samples();
}

} // namespace

// A pre-amplification change during Layer III playback is heard at once, and no frame is lost
// to it: the decoder keeps its reservoir and carries on through the new filters.
TEST(PreampChange, ReachesLayerIIIAtOnceWithoutDroppingFrames) {
    const std::string path = std::string(TARVIK_TEST_DATA) + "/l3-sin1k0db.bit";
    const std::vector<std::int16_t> plain = decodeWithPreampChange(path, -1, 32768);
    std::size_t change = 0;
    const std::vector<std::int16_t> silenced = decodeWithPreampChange(path, 20, 0, &change);
    ASSERT_EQ(silenced.size(), plain.size());

    const std::size_t perFrame = 1152 * 2;
    ASSERT_GT(change, 0u);
    ASSERT_GT(plain.size(), change + perFrame);
    for (std::size_t i = 0; i < change; ++i)
        ASSERT_EQ(silenced[i], plain[i]) << i;
    bool plainHasSound = false;
    for (std::size_t i = change; i < plain.size(); ++i) {
        plainHasSound |= plain[i] != 0;
        ASSERT_EQ(silenced[i], 0) << i;
    }
    EXPECT_TRUE(plainHasSound);
}

// Doubling the gain (from 16384 to 32768) doubles every sample after the change, within the
// truncation of the two conversions; frames before it are untouched.
TEST(PreampChange, NewGainAppliesFromTheNextFrameOn) {
    const std::string path = std::string(TARVIK_TEST_DATA) + "/l2-fl16.bit";
    StreamDecoder half(path.c_str());
    ASSERT_TRUE(half.ok());
    PcmBufferSink halfSink(2);
    DecodeOptions quiet;
    quiet.preamp = 16384;
    half.start(halfSink, quiet);
    while (half.decodeFrame()) {
    }

    const std::vector<std::int16_t> plain = decodeWithPreampChange(path, -1, 32768);
    StreamDecoder changing(path.c_str());
    PcmBufferSink sink(2);
    changing.start(sink, quiet);
    for (int frame = 0; changing.decodeFrame(); ++frame)
        if (frame == 0) changing.setPreamp(32768);
    ASSERT_EQ(sink.samples().size(), plain.size());
    const std::size_t perFrame = 1152 * 2;
    for (std::size_t i = 0; i < perFrame; ++i)
        ASSERT_EQ(sink.samples()[i], halfSink.samples()[i]);
    // The new filters start from an empty history, so the first 16 slots differ; from the
    // second frame after the change on the output is the full-gain decode.
    for (std::size_t i = 2 * perFrame; i < plain.size(); ++i)
        ASSERT_EQ(sink.samples()[i], plain[i]);
}
