/*
 * Opens an MPEG audio file, reads its first frame header and keeps the stream figures needed to
 * describe it, then formats those figures as display texts. open must succeed before any text
 * means anything: every accessor checks isValid and returns an empty text or zero otherwise. All
 * the header-derived texts come from the first frame only. open calls close first, so reopening
 * drops the previous stream and figures. formatNumber and formatPlayTime are free helpers for
 * these and other displays.
 */
#include "tags/MpegFileInfo.h"

#include "decoder/stream/FrameHeader.h"
#include "decoder/stream/MpegStream.h"

#include <cstdio>
#include <string>

namespace tarvik {

MpegFileInfo::MpegFileInfo() = default;
MpegFileInfo::~MpegFileInfo() = default;

bool MpegFileInfo::open(const std::string& path) {
    // Clearing first ensures that a failed open leaves no figures from a previous file.
    close();
    filePath = path;
    stream = std::make_unique<MpegStream>(path.c_str());
    frameHeader = std::make_unique<FrameHeader>();
    Crc16* crc = nullptr;
    result = stream->readFrame(*frameHeader, crc);
    isValid = result == FrameResult::Ok;
    // File size, frame count and the VBR header are taken only when the first frame read
    // succeeded; otherwise they stay as close left them.
    if (isValid) {
        sizeBytes = stream->fileSize();
        frames = stream->frameCount();
        countFromHeader = stream->frameCountFromHeader();
        if (const VbrHeader* vbr = stream->vbrHeader()) vbrHeader = *vbr;
    }
    return isValid;
}

void MpegFileInfo::close() {
    stream.reset();
    frameHeader.reset();
    isValid = false;
    result = FrameResult::EndOfStream;
    sizeBytes = 0;
    frames = 0;
    countFromHeader = false;
    vbrHeader.reset();
}

std::string MpegFileInfo::typeText() const {
    if (!isValid) return {};
    if (frameHeader->version == 1) return std::string("MPEG 1 - Layer ") + frameHeader->layerName();
    return frameHeader->mpeg25 ? "MPEG 2.5 - LSF" : "MPEG 2 - LSF";
}

std::string MpegFileInfo::fileSizeText() const {
    if (!isValid) return {};
    // Whole kilobytes, truncated: 5000 bytes shows as "4 Kb".
    return formatNumber(sizeBytes / 1024) + " Kb";
}

std::string MpegFileInfo::framesText() const {
    return isValid ? formatNumber(frames) : std::string();
}

std::uint32_t MpegFileInfo::frameCount() const {
    return isValid ? frames : 0;
}

std::uint32_t MpegFileInfo::playTimeMs() const {
    if (!isValid) return 0;
    // Each frame counts with its duration cut to whole milliseconds (26.12 ms counts as 26).
    return frames * static_cast<std::uint32_t>(frameHeader->frameDurationMs());
}

std::string MpegFileInfo::lengthText() const {
    if (!isValid) return {};
    const double seconds =
        double(frames) * frameHeader->samplesPerFrame() / frameHeader->sampleRate();
    char text[96];
    std::snprintf(text, sizeof text, "%.2f s (%s)", seconds,
                  countFromHeader ? vbrHeader->name() : "estimated from the first frame");
    return text;
}

std::string MpegFileInfo::encoderText() const {
    if (!isValid || !vbrHeader || !vbrHeader->hasEncoderInfo) return {};
    char text[128];
    std::snprintf(text, sizeof text, "%s, delay %u and padding %u samples (not trimmed)",
                  vbrHeader->encoder, static_cast<unsigned>(vbrHeader->encoderDelay),
                  static_cast<unsigned>(vbrHeader->encoderPadding));
    return text;
}

std::string MpegFileInfo::modeText() const {
    return isValid ? frameHeader->modeName() : "";
}
std::string MpegFileInfo::frequencyText() const {
    return isValid ? frameHeader->frequencyName() : "";
}
std::string MpegFileInfo::bitRateText() const {
    if (!isValid) return {};
    // A free-format stream names its rate too: the one its measured frame length gives.
    if (frameHeader->isFreeFormat())
        return std::string(frameHeader->bitRateName()) + ", " +
               std::to_string((frameHeader->bitRate() + 500) / 1000) + " kbit/s";
    return frameHeader->bitRateName();
}
std::string MpegFileInfo::checksumsText() const {
    if (!isValid) return {};
    // A protection bit of 0 means the frames carry a CRC checksum.
    return frameHeader->protectionBit == 0 ? "Yes" : "No";
}
std::string MpegFileInfo::originalText() const {
    if (!isValid) return {};
    return frameHeader->original ? "Yes" : "No";
}
std::string MpegFileInfo::copyrightText() const {
    if (!isValid) return {};
    return frameHeader->copyright ? "Yes" : "No";
}

std::string formatNumber(std::uint32_t value, unsigned base) {
    // Bases outside 2..16 fall back to decimal. Digits are produced lowest first and then
    // reversed, and the do-while makes zero print as "0".
    if (base < 2 || base > 16) base = 10;
    static constexpr char digits[] = "0123456789abcdef";
    char text[40];
    int n = 0;
    do {
        text[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    std::string out;
    while (n > 0)
        out += text[--n];
    return out;
}

std::string formatPlayTime(std::uint32_t ms) {
    const std::uint32_t minutes = ms / 60000;
    // Seconds are what is left over after the whole minutes: 125500 ms gives 2 minutes and 5
    // seconds, shown as "002:05".
    const std::uint32_t seconds = ms / 1000 - 60 * minutes;
    char text[32];
    std::snprintf(text, sizeof text, "%03u:%02u", static_cast<unsigned>(minutes),
                  static_cast<unsigned>(seconds));
    return text;
}

} // namespace tarvik
