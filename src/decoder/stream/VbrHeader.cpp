#include "decoder/stream/VbrHeader.h"

#include <cstring>

namespace tarvik {

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

std::uint32_t bigEndian16(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 8) | p[1];
}

// The check sum of LAME's extension: CRC-16 with the reflected generator 0xA001, from 0.
std::uint32_t lameCrc(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t crc = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// LAME's 36 bytes behind the Xing fields: encoder name (9), method, lowpass, peak (4), two
// gains (2 + 2), flags, bit rate, delay and padding (12 bits each), misc, gain, preset (2),
// music length (4), music CRC (2), and the CRC of the frame up to here (2).
constexpr std::uint32_t LAME_BYTES = 36;

void readEncoderInfo(const std::uint8_t* frame, std::uint32_t length, std::uint32_t at,
                     VbrHeader& out) {
    if (at + LAME_BYTES > length) return;
    const std::uint8_t* p = frame + at;
    if (bigEndian16(p + 34) != lameCrc(frame, at + 34)) return;
    for (int i = 0; i < 9; ++i)
        out.encoder[i] = p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
    out.encoder[9] = '\0';
    const std::uint32_t packed = (std::uint32_t(p[21]) << 16) | (std::uint32_t(p[22]) << 8) | p[23];
    out.encoderDelay = packed >> 12;
    out.encoderPadding = packed & 0xFFF;
    out.hasEncoderInfo = true;
}

bool readXing(const std::uint8_t* frame, std::uint32_t length, std::uint32_t at, VbrHeader& out) {
    if (at + 8 > length) return false;
    const std::uint8_t* p = frame + at;
    if (std::memcmp(p, "Xing", 4) == 0)
        out.kind = VbrHeader::Kind::Xing;
    else if (std::memcmp(p, "Info", 4) == 0)
        out.kind = VbrHeader::Kind::Info;
    else
        return false;
    const std::uint32_t flags = bigEndian32(p + 4);
    std::uint32_t next = at + 8;
    // Each field is present only when its flag is set, in this order.
    const auto field = [&](std::uint32_t flag, std::uint32_t size) -> const std::uint8_t* {
        if (!(flags & flag)) return nullptr;
        const std::uint8_t* q = next + size <= length ? frame + next : nullptr;
        next += size;
        return q;
    };
    const std::uint8_t* frames = field(1, 4);
    const std::uint8_t* bytes = field(2, 4);
    field(4, 100); // table of contents: seeking reads frame lengths instead
    field(8, 4);   // quality
    if (next > length) return false;
    out.frames = frames ? bigEndian32(frames) : 0;
    out.bytes = bytes ? bigEndian32(bytes) : 0;
    readEncoderInfo(frame, length, next, out);
    return true;
}

bool readVbri(const std::uint8_t* frame, std::uint32_t length, VbrHeader& out) {
    // Always 32 bytes behind the header: "VBRI", version, delay, quality (2 each), bytes and
    // frames (4 each), then the table's entry count, scale, entry size and frames per entry.
    constexpr std::uint32_t AT = 36;
    constexpr std::uint32_t FIXED = 26;
    if (AT + FIXED > length || std::memcmp(frame + AT, "VBRI", 4) != 0) return false;
    const std::uint8_t* p = frame + AT;
    const std::uint32_t entries = bigEndian16(p + 18);
    const std::uint32_t entrySize = bigEndian16(p + 22);
    // A table that does not fit its frame is not a header but chance bytes.
    if (entrySize < 1 || entrySize > 4 || AT + FIXED + entries * entrySize > length) return false;
    out.kind = VbrHeader::Kind::Vbri;
    out.bytes = bigEndian32(p + 10);
    out.frames = bigEndian32(p + 14);
    return true;
}

} // namespace

const char* VbrHeader::name() const {
    switch (kind) {
    case Kind::Xing:
        return "Xing header";
    case Kind::Info:
        return "Info header";
    case Kind::Vbri:
        return "VBRI header";
    }
    return "";
}

bool readVbrHeader(const std::uint8_t* frame, std::uint32_t length, const FrameHeader& header,
                   VbrHeader& out) {
    out = VbrHeader{};
    // Only Layer III carries these headers.
    if (header.layer != 3) return false;
    // The tag stands behind the side information, where the main data would begin; LAME
    // puts it there even in a protected frame, others behind the check word.
    const std::uint32_t at =
        4 + (header.version == 1 ? (header.isMono() ? 17 : 32) : (header.isMono() ? 9 : 17));
    if (readXing(frame, length, at, out)) return true;
    out = VbrHeader{};
    if (header.protectionBit == 0 && readXing(frame, length, at + 2, out)) return true;
    out = VbrHeader{};
    return readVbri(frame, length, out);
}

} // namespace tarvik
