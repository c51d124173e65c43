#pragma once

#include <cstdint>

namespace tarvik {

// How a frame read ended. The decoder shows and prints nothing: callers word the failures.
enum class FrameResult {
    Ok,
    EndOfStream,          // end of file, read error, or no (further) frame found
    UnsupportedFrequency, // the only frames found use the reserved sampling frequency
};

// Fields a header must have before this decoder loads its body: a version (MPEG-2.5 only with
// Layer III), a layer, a tabled bit rate (free format and the forbidden index give no frame
// length) and a sampling frequency.
bool isUsableHeader(std::uint32_t header);
// A header usable but for its free-format bit rate: its frame length must come from the stream.
bool isFreeFormatHeader(std::uint32_t header);

// The fields of one frame header, decoded from its four bytes, with the lengths they give and
// the texts the information displays show. A plain value: MpegStream finds and reads frames.
class FrameHeader {
  public:
    // Decodes a 32-bit header into the fields below; false when the header is of a kind this
    // decoder never loads (reserved version or layer, reserved bit rate or frequency, MPEG-2.5
    // Layer I or II). A free-format header needs `freeFormatLength`, the length of its frames
    // without padding as the stream measured it; without one it is refused too.
    bool decode(std::uint32_t header, std::uint32_t freeFormatLength = 0);
    void computeLengths();
    // The longest free-format frame (padded) of this header's version, layer and frequency:
    // the one at the highest bit rate of its table, which is as far as free format may go.
    std::uint32_t maxFreeFormatLength() const;
    // Bytes of Layer III side information after the header (and CRC word); 0 in Layers I, II.
    std::uint32_t sideInfoLength() const;
    // Bytes a set padding bit adds (one slot: 4 in Layer I, 1 otherwise), and the frame's
    // length without it.
    std::uint32_t paddingSlot() const { return layer == 1 ? 4 : 1; }
    std::uint32_t unpaddedLength() const { return bodyLength + 4 - padding * paddingSlot(); }
    // The frame count the play time is shown from without a VBR header: `audioBytes` over
    // the unpadded frame length plus one byte, as the player always counted.
    std::uint32_t estimatedFrameCount(std::uint32_t audioBytes) const;
    float frameDurationMs() const;
    std::uint32_t samplesPerFrame() const;
    std::uint32_t sampleRate() const;
    // bit/s; for free format an estimate from the measured frame length, within half a slot
    // per frame of the true rate.
    std::uint32_t bitRate() const;
    bool isFreeFormat() const { return bitRateIndex == 0; }
    bool isMono() const { return mode == 3; }

    const char* versionName() const;
    const char* layerName() const;
    const char* frequencyName() const;
    const char* modeName() const;
    const char* bitRateName() const;

    std::uint32_t layer = 0;
    std::uint32_t protectionBit = 1;
    std::int32_t bitRateIndex = 0;
    std::uint32_t padding = 0;
    std::int32_t modeExtension = 0;
    std::uint32_t version = 1; // 1 MPEG-1, 0 the low sampling frequencies (MPEG-2 LSF or 2.5)
    bool mpeg25 = false;       // version 0 with the three lowest frequencies (8 to 12 kHz)
    std::uint32_t mode = 0;
    std::int32_t frequencyIndex = 0;
    std::uint32_t subbandLimit = 0;
    std::uint32_t jointStereoBound = 0;
    std::uint8_t copyright = 0;
    std::uint8_t original = 0;
    std::int16_t storedCrc = 0; // of a protected frame, read with its body
    std::uint32_t bodyLength = 0;
    std::int32_t mainDataLength = 0;
    std::uint32_t freeFormatLength = 0; // unpadded frame length of a free-format stream
    std::uint32_t headerWord = 0;       // the last header as read, for copies of its fields
};

} // namespace tarvik
