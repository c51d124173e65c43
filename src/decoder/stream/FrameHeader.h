#pragma once

#include <cstdint>
#include <vector>

class MpegStream;

// The 16-bit CRC register of protected frames (generator x^16 + x^15 + x^2 + 1).
using Crc16 = std::uint16_t;

// Feeds the low n bits of value, most significant first, into the register.
void crc16Update(Crc16& crc, std::uint32_t value, std::uint32_t n);

// How a frame read ended. The decoder shows and prints nothing: callers word the failures.
enum class FrameResult {
    Ok,
    EndOfStream,          // end of file, read error, or no (further) frame found
    UnsupportedFrequency, // the only frames found use the reserved sampling frequency
};

class FrameHeader {
  public:
    FrameHeader() = default;
    FrameHeader(const FrameHeader&) = delete;
    FrameHeader& operator=(const FrameHeader&) = delete;

    // Finds and decodes the next header and loads the frame body. crc receives the register of
    // a protected frame (already fed with the header's protected bits), nullptr otherwise.
    FrameResult readFrame(MpegStream& stream, Crc16*& crc);
    // Decodes a 32-bit header into the fields below (no stream involved); false when the
    // header is of a kind this decoder never loads (reserved layer, free format, reserved
    // bit rate or frequency).
    bool decode(std::uint32_t header);
    void computeLengths();
    bool seekToFrame(MpegStream& stream, std::int32_t n);
    std::uint32_t frameTableCapacity(const MpegStream& stream) const;
    std::uint32_t estimatedFrameCount(const MpegStream& stream) const;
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

    // Sets the CRC register back to 0xFFFF (after a comparison).
    void resetCrc() { crcValue = 0xFFFF; }
    const std::vector<std::int32_t>& paddingTable() const { return padded; }
    // The register of the loaded frame when it is protected, else nullptr.
    Crc16* crcRegister() { return hasCrcRegister && protectionBit == 0 ? &crcValue : nullptr; }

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
    bool syncLocked = false;
    std::int16_t storedCrc = 0;
    std::uint32_t bodyLength = 0;
    std::int32_t mainDataLength = 0;
    std::uint32_t headerWord = 0; // the last header as read, for copies of its fields

  private:
    FrameResult findFirstFrame(MpegStream& stream, std::uint32_t& header);
    void recordPadding(MpegStream& stream);

    bool hasCrcRegister = false;
    Crc16 crcValue = 0xFFFF;
    std::vector<std::int32_t> padded; // cumulative padded-frame counts, 44.1/22.05 kHz only
    std::int32_t recordedFrames = 0;  // leading entries of padded that hold a count
};
