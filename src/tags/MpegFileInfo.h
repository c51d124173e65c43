#pragma once

#include "decoder/stream/FrameHeader.h"
#include "decoder/stream/VbrHeader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarvik {

class MpegStream;

// Reads a file's first MPEG frame and words its properties for the information displays
// (file information, playlist information, the main window's play time, tarvik-decode --info).
// Texts are returned by value: every caller gets its own copy, from any thread.
class MpegFileInfo {
  public:
    MpegFileInfo();
    ~MpegFileInfo();
    MpegFileInfo(const MpegFileInfo&) = delete;
    MpegFileInfo& operator=(const MpegFileInfo&) = delete;

    // Discards what an earlier open read; true when the first frame could be read.
    bool open(const std::string& path);
    void close();
    bool valid() const { return isValid; }
    // How reading the first frame ended; the player shows UnsupportedFrequency as its
    // "Stream Error" message.
    FrameResult firstFrameResult() const { return result; }
    const std::string& path() const { return filePath; }

    std::string typeText() const;
    std::string fileSizeText() const;
    std::string framesText() const;
    std::uint32_t frameCount() const;
    std::uint32_t playTimeMs() const;
    // The length from the frame count to the sample, in seconds, and where the count came
    // from: "60.03 s (Xing header)", "(VBRI header)", "(estimated from the first frame)".
    std::string lengthText() const;
    // The encoder, delay and padding that LAME's header extension gives, or empty.
    std::string encoderText() const;
    std::string modeText() const;
    std::string frequencyText() const;
    std::string bitRateText() const;
    std::string checksumsText() const;
    std::string originalText() const;
    std::string copyrightText() const;

    // The first frame's header, while valid (for callers that need more than texts).
    const FrameHeader* header() const { return isValid ? frameHeader.get() : nullptr; }

  private:
    bool isValid = false;
    FrameResult result = FrameResult::EndOfStream;
    std::string filePath;
    std::uint32_t sizeBytes = 0;
    std::uint32_t frames = 0;
    bool countFromHeader = false;
    std::optional<VbrHeader> vbrHeader;
    std::unique_ptr<MpegStream> stream;
    std::unique_ptr<FrameHeader> frameHeader;
};

// A non-negative integer in the given base (10 everywhere in the player); "0" for zero.
std::string formatNumber(std::uint32_t value, unsigned base = 10);
// Minutes as three digits, a colon and two-digit seconds: 185000 -> "003:05". A play time of
// 1000 minutes or more is shown whole ("1000:00"), never cut.
std::string formatPlayTime(std::uint32_t ms);

} // namespace tarvik
