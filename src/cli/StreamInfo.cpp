/*
 * Words the output of tarvik-decode --info and the reason a file cannot be decoded. The stream
 * texts come from MpegFileInfo as labeled lines; the tag text is the ID3v1 lines, with the title
 * and artist from ID3v2 or APEv2 names put in their place when the ID3v1 tag lacks a title.
 * openFailureText turns the decoder's open result and errno into one short reason.
 */
#include "cli/StreamInfo.h"

#include "tags/Id3v1Tag.h"
#include "tags/Id3v1TagText.h"
#include "tags/MpegFileInfo.h"
#include "tags/TrackNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvik {

std::string streamInfoText(const MpegFileInfo& info) {
    std::string out;
    auto line = [&out](const char* label, const std::string& value) {
        char pad[16];
        // "%-12s" pads each label to 12 columns; "Frequency:" gets two spaces. The 16-byte buffer
        // holds any label up to 15 characters.
        std::snprintf(pad, sizeof pad, "%-12s", label);
        out += pad;
        out += value;
        out += '\n';
    };
    line("Type:", info.typeText());
    line("Mode:", info.modeText());
    line("Frequency:", info.frequencyText());
    line("Bit-rate:", info.bitRateText());
    line("Checksums:", info.checksumsText());
    line("Original:", info.originalText());
    line("Copyright:", info.copyrightText());
    line("Frames:", info.framesText());
    line("Filesize:", info.fileSizeText());
    line("Play Time:", formatPlayTime(info.playTimeMs()));
    line("Length:", info.lengthText());
    // The encoder line appears only when there is encoder text.
    if (const std::string encoder = info.encoderText(); !encoder.empty()) line("Encoder:", encoder);
    return out;
}

std::string tagInfoText(const Id3v1Tag& tag, const std::optional<TrackNames>& extended) {
    std::vector<std::string> lines = formatId3v1TagLines(tag);
    // The extended names are used only when the ID3v1 tag failed to read or has an empty title;
    // otherwise they are ignored.
    if (extended && (tag.status != Id3v1Status::Ok || tag.title[0] == '\0')) {
        // The ID3v1 tag keeps its other fields; the names come from the richer tag.
        std::erase_if(lines, [](const std::string& line) {
            // When the tag did not read, its lines may carry neither label, so nothing is erased
            // and the names are simply put first.
            return line.starts_with("Song Title:") || line.starts_with("Artist:");
        });
        const std::vector<std::string> names = formatTrackNameLines(*extended);
        lines.insert(lines.begin(), names.begin(), names.end());
    }
    std::string out;
    for (const std::string& line : lines)
        out += line + '\n';
    return out;
}

std::string openFailureText(StreamDecoder::OpenResult result, int openErrno) {
    switch (result) {
    case StreamDecoder::OpenResult::Ok:
        return {};
    case StreamDecoder::OpenResult::CannotOpen:
        // The decoder refuses anything but a regular file (a FIFO, a device) with EINVAL.
        if (openErrno == EINVAL) return "not a regular file";
        // errno 0 means the cause is not known, so a general reason is given.
        return openErrno ? std::strerror(openErrno) : "cannot open the file";
    case StreamDecoder::OpenResult::NoFrame:
        return "no MPEG audio frame found";
    case StreamDecoder::OpenResult::UnsupportedFrequency:
        return "Sample frequency not supported.";
    }
    // Reached only for a value outside the listed results.
    return {};
}

} // namespace tarvik
