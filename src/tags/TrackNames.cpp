/*
 * Turns a TrackNames record into terminal lines: the title and artist first pass through a filter
 * that replaces control bytes with '?', so they cannot act on the terminal.
 */
#include "tags/TrackNames.h"

namespace tarvik {

namespace {

// C0 controls, DEL and the C1 controls (U+0080..U+009F, two bytes in UTF-8) become '?'.
std::string printable(const std::string& utf8) {
    std::string clean;
    clean.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        // 0xC2 followed by 0x80..0x9F is a C1 control: both bytes become a single '?', and the
        // extra ++i skips the second byte, so "\xc2\x85" becomes "?".
        if (byte == 0xc2 && next >= 0x80 && next < 0xa0) {
            clean.push_back('?');
            ++i;
        } else {
            clean.push_back(byte < 0x20 || byte == 0x7f ? '?' : utf8[i]);
        }
    }
    return clean;
}

} // namespace

std::vector<std::string> formatTrackNameLines(const TrackNames& names) {
    std::vector<std::string> lines{"Song Title: " + printable(names.title)};
    if (!names.artist.empty()) lines.push_back("Artist: " + printable(names.artist));
    lines.push_back(std::string("Names From: ") + names.source + " tag");
    return lines;
}

} // namespace tarvik
