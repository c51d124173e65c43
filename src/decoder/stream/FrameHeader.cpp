#include "decoder/stream/FrameHeader.h"

#include "decoder/DecoderTables.h"
#include "decoder/stream/MpegStream.h"

#include <algorithm>

namespace {

// Fields a header must have before this decoder loads its body: a layer, a tabled bit rate
// (free format and the forbidden index give no frame length) and a sampling frequency.
bool usableHeader(std::uint32_t h) {
    const std::uint32_t layerCode = (h >> 17) & 3;
    const std::uint32_t rate = (h >> 12) & 15;
    const std::uint32_t freq = (h >> 10) & 3;
    return layerCode != 0 && rate != 0 && rate != 15 && freq != 3;
}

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

void crc16Update(Crc16& crc, std::uint32_t value, std::uint32_t n) {
    std::uint32_t reg = crc;
    for (std::uint32_t i = n; i-- > 0;) {
        const std::uint32_t t = ((value >> i) ^ (reg >> 15)) & 1;
        reg = (reg << 1) & 0xFFFF;
        if (t) reg ^= 0x8005;
    }
    crc = static_cast<Crc16>(reg);
}

bool FrameHeader::decode(std::uint32_t h) {
    if (!usableHeader(h)) return false;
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

std::uint32_t FrameHeader::frameTableCapacity(const MpegStream& stream) const {
    const std::uint32_t unpadded = bodyLength - padding + 4;
    return unpadded ? stream.audioBytes() / unpadded : 0;
}

std::uint32_t FrameHeader::estimatedFrameCount(const MpegStream& stream) const {
    const std::uint32_t unpadded = bodyLength - padding + 5;
    return stream.audioBytes() / unpadded;
}

FrameResult FrameHeader::findFirstFrame(MpegStream& stream, std::uint32_t& header) {
    // Headers that are usable but for the reserved frequency say "unsupported frequency" only
    // when they recur like frames: the same fixed fields again within a frame's reach, three
    // times in a row. Random bytes hold such lone headers every few dozen kilobytes.
    bool sawReservedFrequency = false;
    std::uint32_t reservedPattern = 0;
    std::uint32_t reservedAt = 0;
    int reservedRun = 0;
    std::uint32_t h = 0;
    while (stream.readHeaderWord(h, false)) {
        const std::uint32_t candidate = stream.position - 4;
        // Until a candidate is taken, no frame has been counted.
        stream.frameIndex = -1;
        stream.maxFrameIndex = -1;
        bool take = false;
        if (usableHeader(h)) {
            FrameHeader probe;
            probe.decode(h);
            const std::uint32_t next = candidate + probe.bodyLength + 4;
            // A lone 0xFFF in a tag or in junk is rarely followed by another header exactly
            // one frame length later; a real first frame is, unless the file ends first.
            take = next + 4 > stream.audioEnd() || stream.plausibleNextHeader(next, h);
        } else if (usableHeader((h & ~0xC00u) | 0x400u)) {
            // Usable but for the reserved frequency. Padding, private bit, mode extension and
            // the flags may change from frame to frame; the rest may not.
            const std::uint32_t pattern = h & 0xFFFEF0C0u;
            constexpr std::uint32_t kReach = 4096; // more than the longest frame
            if (reservedRun > 0 && candidate - reservedAt <= kReach) {
                if (pattern == reservedPattern) {
                    reservedAt = candidate;
                    if (++reservedRun >= 3) sawReservedFrequency = true;
                }
                // Another pattern inside a frame is a chance match in its data: ignored.
            } else {
                reservedPattern = pattern;
                reservedAt = candidate;
                reservedRun = 1;
            }
        }
        if (take) {
            stream.frameIndex = 0;
            stream.maxFrameIndex = 0;
            stream.firstFrame = candidate;
            stream.located = true;
            header = h;
            return FrameResult::Ok;
        }
        stream.position = candidate + 1;
    }
    stream.frameIndex = -1;
    stream.maxFrameIndex = -1;
    return sawReservedFrequency ? FrameResult::UnsupportedFrequency : FrameResult::EndOfStream;
}

FrameResult FrameHeader::readFrame(MpegStream& stream, Crc16*& crc) {
    crc = nullptr;
    std::uint32_t h = 0;
    if (!syncLocked) {
        if (const FrameResult r = findFirstFrame(stream, h); r != FrameResult::Ok) return r;
        stream.lockSync(h & 0xFFF80CC0u);
        syncLocked = true;
        decode(h);
    } else {
        for (;;) {
            if (!stream.readHeaderWord(h, true)) return FrameResult::EndOfStream;
            if (decode(h)) break;
            // Reserved layer, free format or forbidden rate: not a frame we can size, so the
            // candidate is junk and the search goes on one byte further.
            --stream.frameIndex;
            stream.position -= 3;
        }
    }
    if (!stream.readBody(bodyLength)) return FrameResult::EndOfStream;
    if (protectionBit == 0) {
        storedCrc = static_cast<std::int16_t>(stream.getBits(16));
        // Every protected frame starts its own register, so header bits fed by frames that
        // were never compared (the first frame, frames read while seeking) cannot spoil it.
        hasCrcRegister = true;
        crcValue = 0xFFFF;
        crc16Update(crcValue, h & 0xFFFF, 16);
        crc = &crcValue;
    }
    if (frequencyIndex == 0) recordPadding(stream);
    return FrameResult::Ok;
}

void FrameHeader::recordPadding(MpegStream& stream) {
    // Sized for the frames read so far and grown as more are read, so a huge file of small
    // frames or junk costs memory only for what is actually played.
    if (padded.empty())
        padded.assign(std::clamp<std::uint32_t>(frameTableCapacity(stream), 1, 16384), 0);
    const std::int32_t fi = stream.frameIndex;
    if (fi == 0) {
        padded[0] = static_cast<std::int32_t>(padding);
        recordedFrames = std::max(recordedFrames, 1);
    } else if (fi > 0 && fi == stream.maxFrameIndex && fi <= recordedFrames) {
        // The estimate came from the first frame; shorter frames later can outnumber it.
        if (static_cast<std::size_t>(fi) >= padded.size())
            padded.resize(padded.size() * 2 > static_cast<std::size_t>(fi) ? padded.size() * 2
                                                                           : fi + 1);
        padded[fi] = padded[fi - 1] + static_cast<std::int32_t>(padding);
        recordedFrames = fi + 1;
    }
}

bool FrameHeader::seekToFrame(MpegStream& stream, std::int32_t n) {
    if (!syncLocked || n < 0) return false;
    if (frequencyIndex == 0) {
        if (recordedFrames < 1) return false;
        return stream.seekIndexed(n, bodyLength - padding, *this, padded.data(), recordedFrames);
    }
    return stream.seekConstant(n, bodyLength);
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
