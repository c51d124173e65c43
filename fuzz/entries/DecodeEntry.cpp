#include "FuzzEntries.h"
#include "ScratchFiles.h" // fuzzCheck

#include "decoder/StreamDecoder.h"

#include <atomic>
#include <cstring>

using namespace tarvik;

namespace {

// Holds the decoder to the output's contract: only the channels it was built for, and never
// more samples of one channel in a frame than the longest frame holds. The samples are read,
// so a sample taken from outside a buffer shows up here.
class CheckingSink final : public AudioOutput {
  public:
    explicit CheckingSink(int channelCount) : channels(channelCount) {}

    void putSample(int channel, std::int16_t sample) override { take(channel, &sample, 1); }
    void putSamples(int channel, const std::int16_t* samples, int count) override {
        fuzzCheck(count >= 0, "a negative sample count");
        take(channel, samples, count);
    }
    void writeFrame() override { pending[0] = pending[1] = 0; }
    void reset() override { pending[0] = pending[1] = 0; }

    std::uint32_t checksum = 0;

  private:
    void take(int channel, const std::int16_t* samples, int count) {
        fuzzCheck(channel >= 0 && channel < channels, "a sample for a channel the output lacks");
        pending[channel] += static_cast<std::uint32_t>(count);
        fuzzCheck(pending[channel] <= 1152, "more than 1152 samples of a channel in one frame");
        for (int i = 0; i < count; ++i)
            checksum = checksum * 31 + static_cast<std::uint16_t>(samples[i]);
    }

    int channels;
    std::uint32_t pending[2] = {};
};

// The options come from the first bytes; the rest is the file.
struct DecodeChoice {
    static constexpr std::size_t BYTES = 10;
    std::uint8_t b[BYTES] = {};

    int outputMode() const {
        return b[0] & 3; // stereo, mono, second channel, downmix
    }
    bool surround() const { return b[0] & 4; }
    bool equalizer() const { return b[0] & 8; }
    int equalizerPattern() const { return (b[0] >> 4) & 3; }
    bool toggleSurround() const { return b[0] & 64; }
    bool changePreamp() const { return b[0] & 128; }
    std::int32_t preamp() const {
        // 254 stands for a value above the range, which the decoder must hold at 65536.
        if (b[1] == 255) return 65536;
        if (b[1] == 254) return 100000;
        return b[1] * 257;
    }
    std::uint32_t equalizerStart() const { return b[2] | (b[3] << 8); }
    std::int32_t seekTarget(int which, std::uint32_t frameEstimate) const {
        const std::uint32_t v = b[4 + 2 * which] | (b[5 + 2 * which] << 8);
        if (v == 0xFFFF) return -1;
        // High bit: far past any end; otherwise somewhere in (or just behind) the file.
        if (v & 0x8000) return static_cast<std::int32_t>((v & 0x7FFF) << 12);
        return static_cast<std::int32_t>(v % (frameEstimate + 2));
    }
    std::uint32_t framesBeforeSeek(int which) const { return b[8 + which]; }
};

void fillEqualizer(const DecodeChoice& choice, std::atomic<float> (&gains)[16]) {
    std::uint32_t state = choice.equalizerStart() * 2654435761u + 1;
    for (int i = 0; i < 16; ++i) {
        // Slider level 0..2K, K = 2^(17-i); the decoder gets (2K - level) / K, as the player
        // hands it over.
        const float k = static_cast<float>(131072 >> i);
        float level;
        switch (choice.equalizerPattern()) {
        case 0:
            level = k;
            break;
        case 1:
            level = 0;
            break;
        case 2:
            level = 2 * k;
            break;
        default:
            state = state * 1664525u + 1013904223u;
            level = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2 * k;
            break;
        }
        gains[i].store((2 * k - level) / k, std::memory_order_relaxed);
    }
}

} // namespace

int fuzzDecode(const std::uint8_t* data, std::size_t size) {
    DecodeChoice choice;
    const std::size_t prefix = size < DecodeChoice::BYTES ? size : DecodeChoice::BYTES;
    std::memcpy(choice.b, data, prefix);
    StreamDecoder decoder(data + prefix, static_cast<std::uint32_t>(size - prefix));
    if (!decoder.ok()) return 0;

    std::atomic<float> gains[16];
    fillEqualizer(choice, gains);
    DecodeOptions options;
    options.outputMode = choice.outputMode();
    options.preamp = choice.preamp();
    options.surround = choice.surround();
    options.equalizerGains = choice.equalizer() ? gains : nullptr;

    CheckingSink sink(decoder.outputChannels(options));
    decoder.start(sink, options);
    const std::uint32_t estimate = decoder.stream().frameCount();
    // Tags at either end and a VBR header frame narrow the audio, never past each other.
    fuzzCheck(decoder.stream().audioStart() <= decoder.stream().audioEnd() &&
                  decoder.stream().audioEnd() <= decoder.stream().fileSize(),
              "the audio range lies outside the file");

    // Every frame takes at least its four header bytes, so a pass over the file that decodes
    // more frames than that is a loop that does not advance.
    const std::size_t frameLimit = (size - prefix) / 4 + 2;
    auto decodeFrames = [&](std::size_t most) {
        std::size_t n = 0;
        while (n < most && decoder.decodeFrame()) {
            ++n;
            fuzzCheck(n <= frameLimit, "more frames decoded than the file can hold");
        }
    };

    decodeFrames(choice.framesBeforeSeek(0));
    decoder.seekToFrame(choice.seekTarget(0, estimate));
    decodeFrames(choice.framesBeforeSeek(1));
    if (choice.toggleSurround()) decoder.setSurround(!options.surround);
    if (choice.changePreamp()) decoder.setPreamp(65536 - options.preamp);
    decoder.seekToFrame(choice.seekTarget(1, estimate));
    decodeFrames(frameLimit + 1);
    return 0;
}
