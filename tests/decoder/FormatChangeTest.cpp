#include "PcmCompare.h"
#include "TestFiles.h"
#include "common/JoinedStreams.h"

#include <gtest/gtest.h>

using namespace tarvik;

// Streams whose channel mode, layer or sampling frequency changes midway: every frame is
// decoded, into the output format the stream was opened with.

namespace {

// A part decoded alone, in the channel count of the joined output: a single-channel part
// fills both channels of a two-channel output.
std::vector<std::int16_t> partAlone(const std::string& part, int outputMode, int channels) {
    DecodeOptions options;
    options.outputMode = outputMode;
    const DecodedFile d = decodeFile(streamPart(part), options);
    if (d.channels == channels) return d.pcm;
    std::vector<std::int16_t> both;
    for (std::int16_t s : d.pcm)
        both.insert(both.end(), {s, s});
    return both;
}

} // namespace

TEST(FormatChanges, EveryPartIsDecodedAsOnItsOwn) {
    if (!haveStreamTools()) GTEST_SKIP() << "sox, lame or twolame missing";
    const struct {
        std::vector<std::string> parts;
        int outputMode;
        int channels; // of the output, set by the first frame and the mode
    } cases[] = {
        // Single channel first: two-channel parts are heard through their first channel,
        // their second in mode 2, their average in the downmix.
        {{"mono", "dual", "stereo", "joint", "mono"}, 0, 1},
        {{"mono", "dual", "layer2"}, 2, 1},
        {{"layer2mono", "joint", "layer2"}, 3, 1},
        // Two channels first: single-channel parts of either layer feed both channels.
        {{"stereo", "mono", "layer2mono", "joint", "layer2", "mono"}, 0, 2},
    };
    for (const auto& c : cases) {
        const std::string joined = joinedStream(c.parts);
        DecodeOptions options;
        options.outputMode = c.outputMode;
        const DecodedFile d = decodeFile(joined, options);
        ASSERT_TRUE(d.opened) << joined;
        ASSERT_EQ(d.channels, c.channels) << joined;
        // A single-channel output of a stereo start is the first channel in mode 0.
        const int partMode = c.channels == 1 && c.outputMode == 0 ? 1 : c.outputMode;
        std::size_t at = 0;
        for (const std::string& part : c.parts) {
            const std::vector<std::int16_t> alone = partAlone(part, partMode, c.channels);
            ASSERT_LE(at + alone.size(), d.pcm.size()) << joined << ": " << part;
            // The first frame of a part still hears the filter history of the part before.
            const std::size_t settled = std::size_t(1152) * c.channels;
            ASSERT_GT(alone.size(), settled);
            EXPECT_TRUE(std::equal(alone.begin() + settled, alone.end(),
                                   d.pcm.begin() + static_cast<std::ptrdiff_t>(at + settled)))
                << joined << ": " << part;
            at += alone.size();
        }
        EXPECT_EQ(at, d.pcm.size()) << joined;
    }
}

// A new sampling frequency stops the decoder before its first frame; started again on a new
// output it goes on with fresh state, so each rate's part is exactly the part decoded alone.
TEST(FormatChanges, EachSamplingFrequencyStartsTheOutputAgain) {
    if (!haveStreamTools()) GTEST_SKIP() << "sox, lame or twolame missing";
    const std::vector<std::string> parts = {"stereo", "48k", "32k", "22k", "mono"};
    const std::uint32_t rates[] = {44100, 48000, 32000, 22050, 44100};
    StreamDecoder decoder(joinedStream(parts).c_str());
    ASSERT_TRUE(decoder.ok());
    const DecodeOptions options;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ASSERT_EQ(decoder.outputHeader().sampleRate(), rates[i]) << parts[i];
        PcmBufferSink sink(decoder.outputChannels(options));
        decoder.start(sink, options);
        while (decoder.decodeFrame()) {
        }
        EXPECT_EQ(decoder.rateChanged(), i + 1 < parts.size()) << parts[i];
        const DecodedFile alone = decodeFile(streamPart(parts[i]));
        EXPECT_EQ(sink.channels(), alone.channels) << parts[i];
        EXPECT_EQ(sink.samples(), alone.pcm) << parts[i];
    }
    EXPECT_EQ(decoder.firstHeader().sampleRate(), 44100u);
}

// A header of another format inside a frame's data is not a change of format unless its
// frame ends on another frame of that format, or on the end of the audio.
TEST(FormatChanges, ALoneHeaderOfAnotherFormatIsNotAFrame) {
    if (!haveStreamTools()) GTEST_SKIP() << "sox, lame or twolame missing";
    const Bytes clean = readBytes<Bytes>(streamPart("layer2"));
    const auto framesOf = [](const Bytes& bytes) {
        MpegStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        FrameHeader header;
        Crc16* crc = nullptr;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> frames; // position, layer
        while (stream.readFrame(header, crc) == FrameResult::Ok)
            frames.emplace_back(stream.framePosition(), header.layer);
        return frames;
    };
    const auto cleanFrames = framesOf(clean);
    ASSERT_GT(cleanFrames.size(), 4u);

    // Layer III, 128 kbit/s, 44.1 kHz, stereo: everything but the layer as the stream's own.
    Bytes damaged = clean;
    const std::size_t inside = cleanFrames[3].first + 100;
    const unsigned char otherLayer[4] = {0xFF, 0xFB, 0x90, 0x00};
    std::copy(otherLayer, otherLayer + 4, damaged.begin() + static_cast<std::ptrdiff_t>(inside));
    EXPECT_EQ(framesOf(damaged), cleanFrames);

    // One whole frame of another format closing the stream is taken.
    const Bytes mono = readBytes<Bytes>(streamPart("mono"));
    const auto monoFrames = framesOf(mono);
    ASSERT_GT(monoFrames.size(), 1u);
    Bytes closed = clean;
    closed.insert(closed.end(), mono.begin(),
                  mono.begin() + static_cast<std::ptrdiff_t>(monoFrames[1].first));
    const auto closedFrames = framesOf(closed);
    ASSERT_EQ(closedFrames.size(), cleanFrames.size() + 1);
    EXPECT_EQ(closedFrames.back(), std::make_pair(std::uint32_t(clean.size()), 3u));
}
