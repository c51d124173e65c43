#pragma once

#include <cstdint>

namespace tarvik {

// How a frame read ended. The decoder shows and prints nothing: callers word the failures.
enum class FrameResult {
    Ok,
    EndOfStream,          // end of file, read error, or no (further) frame found
    UnsupportedFrequency, // the only frames found use the reserved sampling frequency
};

// Fields a header must have before this decoder loads its body: a layer, a tabled bit rate
// (free format and the forbidden index give no frame length) and a sampling frequency.
bool isUsableHeader(std::uint32_t header);

// The fields of one frame header, decoded from its four bytes, with the lengths they give and
// the texts the information displays show. A plain value: MpegStream finds and reads frames.
class FrameHeader {
  public:
    // Decodes a 32-bit header into the fields below; false when the header is of a kind this
    // decoder never loads (reserved layer, free format, reserved bit rate or frequency).
    bool decode(std::uint32_t header);
    void computeLengths();
    // The frame count the play time is shown from without a VBR header: `audioBytes` over
    // the unpadded frame length plus one byte, as the player always counted.
    std::uint32_t estimatedFrameCount(std::uint32_t audioBytes) const;
    float frameDurationMs() const;
    std::uint32_t samplesPerFrame() const;
    std::uint32_t sampleRate() const;
    std::uint32_t bitRate() const; // bit/s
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
    std::uint32_t version = 1;
    std::uint32_t mode = 0;
    std::int32_t frequencyIndex = 0;
    std::uint32_t subbandLimit = 0;
    std::uint32_t jointStereoBound = 0;
    std::uint8_t copyright = 0;
    std::uint8_t original = 0;
    std::int16_t storedCrc = 0; // of a protected frame, read with its body
    std::uint32_t bodyLength = 0;
    std::int32_t mainDataLength = 0;
    std::uint32_t headerWord = 0; // the last header as read, for copies of its fields
};

} // namespace tarvik
