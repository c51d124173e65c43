/*
 * Turns a 32-bit frame header into the fields of FrameHeader, then derives from them the frame and
 * main-data lengths, the sample rate, the bit rate and the display texts. isUsableHeader and
 * isFreeFormatHeader only screen a header word. decode checks the header, stores its fields, sets
 * the Layer II subband limit and the joint-stereo bound, and then runs computeLengths.
 * computeLengths depends on bitRate and sampleRate, so the fields they read must be set before it
 * runs.
 */
#include "decoder/stream/FrameHeader.h"

#include "decoder/DecoderTables.h"

namespace tarvik {

namespace {

// Indexed [version][layer - 1][bit-rate index], with the LSF row first: index 0 is free format and
// index 15 is forbidden.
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

bool isUsableHeader(std::uint32_t h) {
    const std::uint32_t versionCode = (h >> 19) & 3;
    const std::uint32_t layerCode = (h >> 17) & 3;
    const std::uint32_t rate = (h >> 12) & 15;
    const std::uint32_t freq = (h >> 10) & 3;
    // Version code 1 is reserved; code 0 (MPEG-2.5) exists for Layer III (code 1) only.
    if (versionCode == 1 || (versionCode == 0 && layerCode != 1)) return false;
    // Layer code 0, rate index 0 (free format), rate index 15 and frequency code 3 all leave no
    // tabled frame length.
    return layerCode != 0 && rate != 0 && rate != 15 && freq != 3;
}

bool isFreeFormatHeader(std::uint32_t h) {
    // Setting bit 12 turns rate index 0 into 1, so every other field is still checked by
    // isUsableHeader.
    return ((h >> 12) & 15) == 0 && isUsableHeader(h | (1u << 12));
}

bool FrameHeader::decode(std::uint32_t h, std::uint32_t freeLength) {
    if (!isUsableHeader(h) && !(freeLength > 0 && isFreeFormatHeader(h))) return false;
    headerWord = h;
    version = (h >> 19) & 1;
    mpeg25 = ((h >> 19) & 3) == 0;
    frequencyIndex = static_cast<std::int32_t>((h >> 10) & 3);
    protectionBit = (h >> 16) & 1;
    padding = (h >> 9) & 1;
    // Maps layer codes 3, 2 and 1 to layers 1, 2 and 3; code 0 gives 0, which the checks above
    // have already refused.
    layer = (4 - ((h >> 17) & 3)) % 4;
    bitRateIndex = static_cast<std::int32_t>((h >> 12) & 15);
    mode = (h >> 6) & 3;
    modeExtension = static_cast<std::int32_t>((h >> 4) & 3);
    copyright = static_cast<std::uint8_t>((h >> 3) & 1);
    original = static_cast<std::uint8_t>((h >> 2) & 1);
    // A measured length is kept only for free format, so computeLengths and bitRate use it only
    // then.
    freeFormatLength = bitRateIndex == 0 ? freeLength : 0;

    // Joint stereo only: mode extension 2 gives a bound of 12 subbands.
    jointStereoBound = mode == 1 ? 4 * static_cast<std::uint32_t>(modeExtension) + 4 : 0;
    if (layer == 1) {
        subbandLimit = 32;
    } else if (version == 0 && layer == 2) {
        // LSF Layer II has a single allocation table of its own, 30 subbands wide.
        subbandLimit = 30;
    } else {
        // c ranks the bit rate per channel: mono uses the index as it is, while the other modes
        // map index 4 to 1 and subtract 4 from higher indices. For example, stereo index 10 gives
        // c = 6, so the limit is 30, or 27 at frequency index 1.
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
    // Mode extension 3 gives a bound of 16, which drops to 8 when the limit is 8.
    if (jointStereoBound > subbandLimit) jointStereoBound = subbandLimit;
    computeLengths();
    return true;
}

std::uint32_t FrameHeader::sampleRate() const {
    // MPEG-2.5 halves the LSF frequencies: 11.025, 12 and 8 kHz.
    const std::uint32_t f = SAMPLE_RATE_HZ[version & 1][frequencyIndex & 3];
    return mpeg25 && f > 1 ? f / 2 : f;
}

std::uint32_t FrameHeader::bitRate() const {
    if (layer < 1 || layer > 3) return 0;
    if (bitRateIndex == 0 && freeFormatLength > 0) {
        // A frame of L bytes carries L * 8 bits for samplesPerFrame samples. Padded frames
        // make up the fraction of a slot the rate leaves over; taking half a slot more than
        // the unpadded length, as their share is not known, puts the estimate in the middle.
        const std::uint64_t spf = 2 * samplesPerFrame();
        // Example: 44.1 kHz MPEG-1 Layer III, 417 bytes: (835 x 8 x 44100 + 1152) / 2304 gives
        // 127859 bit/s.
        const std::uint64_t halfSlots = 2 * std::uint64_t(freeFormatLength) + paddingSlot();
        return static_cast<std::uint32_t>((halfSlots * 8 * sampleRate() + spf / 2) / spf);
    }
    return 1000u * BIT_RATE_KBPS[version & 1][layer - 1][bitRateIndex & 15];
}

std::uint32_t FrameHeader::maxFreeFormatLength() const {
    FrameHeader fastest = *this;
    // Index 14 is the highest tabled rate, since 15 is forbidden.
    fastest.bitRateIndex = 14;
    fastest.padding = 1;
    fastest.computeLengths();
    // bodyLength leaves out the four header bytes, so they are added back.
    return fastest.bodyLength + 4;
}

void FrameHeader::computeLengths() {
    const std::uint32_t r = bitRate();
    const std::uint32_t f = sampleRate();
    std::uint32_t length;
    if (bitRateIndex == 0) {
        length = freeFormatLength + padding * paddingSlot();
    } else if (layer == 1) {
        // Four-byte slots: 384 kbit/s at 32 kHz gives 12 x 384000 / 32000 = 144 slots, that is 576
        // bytes.
        length = 4 * (12 * r / f + padding);
    } else {
        // 128 kbit/s at 44.1 kHz gives 18432000 / 44100 = 417 bytes. LSF Layer III frames hold 576
        // samples, so their length is halved.
        length = 144 * r / f;
        if (layer == 3 && version == 0) length /= 2;
        length += padding;
    }
    // A zero-rate header never reaches here through readFrame; keep the arithmetic sane anyway.
    bodyLength = length >= 4 ? length - 4 : 0;
    // Example: an unprotected 417-byte MPEG-1 stereo frame gives 417 - 4 - 32 = 381 bytes. A
    // protected frame (protection bit 0) also loses its two CRC bytes.
    mainDataLength = 0;
    if (layer == 3)
        mainDataLength = static_cast<std::int32_t>(length) - 4 - (protectionBit == 0 ? 2 : 0) -
                         static_cast<std::int32_t>(sideInfoLength());
}

std::uint32_t FrameHeader::sideInfoLength() const {
    if (layer != 3) return 0;
    if (version == 1) return mode == 3 ? 17 : 32;
    return mode == 3 ? 9 : 17;
}

std::uint32_t FrameHeader::samplesPerFrame() const {
    if (layer == 1) return 384;
    if (layer == 3 && version == 0) return 576;
    return 1152;
}

float FrameHeader::frameDurationMs() const {
    // 1152 samples at 44100 Hz give about 26.12 ms.
    return static_cast<float>(samplesPerFrame() * 1000.0 / sampleRate());
}

std::uint32_t FrameHeader::estimatedFrameCount(std::uint32_t audioBytes) const {
    // 4170000 bytes over a 417-byte frame give 4170000 / 418 = 9976 frames.
    return audioBytes / (unpaddedLength() + 1);
}

const char* FrameHeader::versionName() const {
    if (version == 1) return "MPEG-1";
    return mpeg25 ? "MPEG-2.5" : "MPEG-2 LSF";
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
    static const char* const names[3][3] = {{"22.05 kHz", "24 kHz", "16 kHz"},
                                            {"44.1 kHz", "48 kHz", "32 kHz"},
                                            {"11.025 kHz", "12 kHz", "8 kHz"}};
    if (frequencyIndex < 0 || frequencyIndex > 2) return "";
    // The row is chosen by MPEG-2.5 first and then by version; an index outside 0..2 gives an
    // empty text.
    return names[mpeg25 ? 2 : version & 1][frequencyIndex];
}

const char* FrameHeader::modeName() const {
    // Each name is padded with spaces to the same width.
    static const char* const names[4] = {"Stereo             ", "Joint stereo       ",
                                         "Dual channel       ", "Single channel     "};
    return names[mode & 3];
}

const char* FrameHeader::bitRateName() const {
    // Layer 0 has no row, so it gives an empty text.
    if (layer < 1 || layer > 3) return "";
    return BIT_RATE_NAMES[version & 1][layer - 1][bitRateIndex & 15];
}

} // namespace tarvik
