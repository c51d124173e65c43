#include "decoder/stream/FrameHeader.h"

#include "decoder/DecoderTables.h"

namespace tarvik {

namespace {

const char* const BIT_RATE_NAMES[2][3][16] = {
    {
        {"free format", "32 kbit/s", "48 kbit/s", "56 kbit/s", "64 kbit/s", "80 kbit/s",
         "96 kbit/s", "112 kbit/s", "128 kbit/s", "144 kbit/s", "160 kbit/s", "176 kbit/s",
         "192 kbit/s", "224 kbit/s", "256 kbit/s", "forbidden"},
        {"free format", "8 kbit/s", "16 kbit/s", "24 kbit/s", "32 kbit/s", "40 kbit/s", "48 kbit/s",
         "56 kbit/s", "64 kbit/s", "80 kbit/s", "96 kbit/s", "112 kbit/s", "128 kbit/s",
         "144 kbit/s", "160 kbit/s", "forbidden"},
        {"free format", "8 kbit/s", "16 kbit/s", "24 kbit/s", "32 kbit/s", "40 kbit/s", "48 kbit/s",
         "56 kbit/s", "64 kbit/s", "80 kbit/s", "96 kbit/s", "112 kbit/s", "128 kbit/s",
         "144 kbit/s", "160 kbit/s", "forbidden"},
    },
    {
        {"free format", "32 kbit/s", "64 kbit/s", "96 kbit/s", "128 kbit/s", "160 kbit/s",
         "192 kbit/s", "224 kbit/s", "256 kbit/s", "288 kbit/s", "320 kbit/s", "352 kbit/s",
         "384 kbit/s", "416 kbit/s", "448 kbit/s", "forbidden"},
        {"free format", "32 kbit/s", "48 kbit/s", "56 kbit/s", "64 kbit/s", "80 kbit/s",
         "96 kbit/s", "112 kbit/s", "128 kbit/s", "160 kbit/s", "192 kbit/s", "224 kbit/s",
         "256 kbit/s", "320 kbit/s", "384 kbit/s", "forbidden"},
        {"free format", "32 kbit/s", "40 kbit/s", "48 kbit/s", "56 kbit/s", "64 kbit/s",
         "80 kbit/s", "96 kbit/s", "112 kbit/s", "128 kbit/s", "160 kbit/s", "192 kbit/s",
         "224 kbit/s", "256 kbit/s", "320 kbit/s", "forbidden"},
    },
};

} // namespace

// Fields a header must have before this decoder loads its body: a layer, a tabled bit rate
// (free format and the forbidden index give no frame length) and a sampling frequency.
bool isUsableHeader(std::uint32_t h) {
    const std::uint32_t layerCode = (h >> 17) & 3;
    const std::uint32_t rate = (h >> 12) & 15;
    const std::uint32_t freq = (h >> 10) & 3;
    return layerCode != 0 && rate != 0 && rate != 15 && freq != 3;
}

bool FrameHeader::decode(std::uint32_t h) {
    if (!isUsableHeader(h)) return false;
    headerWord = h;
    version = (h >> 19) & 1;
    frequencyIndex = static_cast<std::int32_t>((h >> 10) & 3);
    protectionBit = (h >> 16) & 1;
    padding = (h >> 9) & 1;
    layer = (4 - ((h >> 17) & 3)) % 4;
    bitRateIndex = static_cast<std::int32_t>((h >> 12) & 15);
    mode = (h >> 6) & 3;
    modeExtension = static_cast<std::int32_t>((h >> 4) & 3);
    copyright = static_cast<std::uint8_t>((h >> 3) & 1);
    original = static_cast<std::uint8_t>((h >> 2) & 1);

    jointStereoBound = mode == 1 ? 4 * static_cast<std::uint32_t>(modeExtension) + 4 : 0;
    if (layer == 1) {
        subbandLimit = 32;
    } else if (version == 0 && layer == 2) {
        // LSF Layer II has a single allocation table of its own, 30 subbands wide.
        subbandLimit = 30;
    } else {
        const std::uint32_t c = mode == 3           ? static_cast<std::uint32_t>(bitRateIndex)
                                : bitRateIndex == 4 ? 1u
                                                    : static_cast<std::uint32_t>(bitRateIndex) - 4;
        if (c == 1 || c == 2)
            subbandLimit = frequencyIndex == 2 ? 12 : 8;
        else if ((c >= 3 && c <= 5) || frequencyIndex == 1)
            subbandLimit = 27;
        else
            subbandLimit = 30;
    }
    if (jointStereoBound > subbandLimit) jointStereoBound = subbandLimit;
    computeLengths();
    return true;
}

std::uint32_t FrameHeader::sampleRate() const {
    return SAMPLE_RATE_HZ[version & 1][frequencyIndex & 3];
}

std::uint32_t FrameHeader::bitRate() const {
    if (layer < 1 || layer > 3) return 0;
    return 1000u * BIT_RATE_KBPS[version & 1][layer - 1][bitRateIndex & 15];
}

void FrameHeader::computeLengths() {
    const std::uint32_t r = bitRate();
    const std::uint32_t f = sampleRate();
    std::uint32_t length;
    if (layer == 1) {
        length = 4 * (12 * r / f + padding);
    } else {
        length = 144 * r / f;
        if (layer == 3 && version == 0) length /= 2;
        length += padding;
    }
    // A zero-rate header never reaches here through readFrame; keep the arithmetic sane anyway.
    bodyLength = length >= 4 ? length - 4 : 0;
    mainDataLength = 0;
    if (layer == 3) {
        std::int32_t side;
        if (version == 1)
            side = mode == 3 ? 17 : 32;
        else
            side = mode == 3 ? 9 : 17;
        mainDataLength =
            static_cast<std::int32_t>(length) - 4 - (protectionBit == 0 ? 2 : 0) - side;
    }
}

std::uint32_t FrameHeader::samplesPerFrame() const {
    if (layer == 1) return 384;
    if (layer == 3 && version == 0) return 576;
    return 1152;
}

float FrameHeader::frameDurationMs() const {
    return static_cast<float>(samplesPerFrame() * 1000.0 / sampleRate());
}

std::uint32_t FrameHeader::estimatedFrameCount(std::uint32_t audioBytes) const {
    const std::uint32_t unpadded = bodyLength - padding + 5;
    return audioBytes / unpadded;
}

const char* FrameHeader::versionName() const {
    return version == 1 ? "MPEG-1" : "MPEG-2 LSF";
}

const char* FrameHeader::layerName() const {
    switch (layer) {
    case 1:
        return "I";
    case 2:
        return "II";
    case 3:
        return "III";
    default:
        return "";
    }
}

const char* FrameHeader::frequencyName() const {
    switch (frequencyIndex) {
    case 0:
        return version == 1 ? "44.1 kHz" : "22.05 kHz";
    case 1:
        return version == 1 ? "48 kHz" : "24 kHz";
    case 2:
        return version == 1 ? "32 kHz" : "16 kHz";
    default:
        return "";
    }
}

const char* FrameHeader::modeName() const {
    static const char* const names[4] = {"Stereo             ", "Joint stereo       ",
                                         "Dual channel       ", "Single channel     "};
    return names[mode & 3];
}

const char* FrameHeader::bitRateName() const {
    if (layer < 1 || layer > 3) return "";
    return BIT_RATE_NAMES[version & 1][layer - 1][bitRateIndex & 15];
}

} // namespace tarvik
