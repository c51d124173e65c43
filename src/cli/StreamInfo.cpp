#include "cli/StreamInfo.h"

#include "decoder/FrameHeader.h"
#include "decoder/MpegStream.h"

#include <cstdio>

std::string typeText(const FrameHeader& header) {
    if (header.version == 1) return std::string("MPEG 1 - Layer ") + header.layerName();
    return "MPEG 2 - LSF";
}

std::string fileSizeText(const MpegStream& stream) {
    return std::to_string(stream.fileSize() / 1024) + " Kb";
}

std::uint32_t playTimeMs(const FrameHeader& header, const MpegStream& stream) {
    // Each frame counts with its duration cut to whole milliseconds, as the player shows it.
    return header.estimatedFrameCount(stream) *
           static_cast<std::uint32_t>(header.frameDurationMs());
}

std::string formatPlayTime(std::uint32_t ms) {
    const std::uint32_t minutes = ms / 60000;
    const std::uint32_t seconds = ms / 1000 - 60 * minutes;
    char text[32];
    std::snprintf(text, sizeof text, "%03u:%02u", minutes, seconds);
    return text;
}

std::string streamInfoText(const FrameHeader& h, const MpegStream& s) {
    std::string out;
    auto line = [&out](const char* label, const std::string& value) {
        char pad[16];
        std::snprintf(pad, sizeof pad, "%-12s", label);
        out += pad;
        out += value;
        out += '\n';
    };
    line("Type:", typeText(h));
    line("Mode:", h.modeName());
    line("Frequency:", h.frequencyName());
    line("Bit-rate:", h.bitRateName());
    line("Checksums:", h.protectionBit == 0 ? "Yes" : "No");
    line("Original:", h.original ? "Yes" : "No");
    line("Copyright:", h.copyright ? "Yes" : "No");
    line("Frames:", std::to_string(h.estimatedFrameCount(s)));
    line("Filesize:", fileSizeText(s));
    line("Play Time:", formatPlayTime(playTimeMs(h, s)));
    return out;
}
