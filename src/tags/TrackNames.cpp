#include "tags/TrackNames.h"

#include <sys/stat.h>

#include <apetag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tstring.h>

namespace {

std::string utf8(const TagLib::String& text) {
    return text.to8Bit(true);
}

std::optional<TrackNames> namesOf(const TagLib::Tag* tag, const char* source) {
    if (tag == nullptr || tag->title().isEmpty()) return std::nullopt;
    return TrackNames{utf8(tag->artist()), utf8(tag->title()), utf8(tag->album()), source};
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, two bytes in UTF-8) become '?'.
std::string printable(const std::string& utf8) {
    std::string clean;
    clean.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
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

std::optional<TrackNames> readTrackNames(const std::string& path) {
    // A FIFO or device would block or never end; the tag library opens whatever it is given.
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The tag library reads the file only; audio properties are not needed (the decoder has
    // its own), and skipping them avoids a scan of the stream.
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid()) return std::nullopt;
    if (file.hasID3v2Tag())
        if (auto names = namesOf(file.ID3v2Tag(), "ID3v2")) return names;
    if (file.hasAPETag())
        if (auto names = namesOf(file.APETag(), "APEv2")) return names;
    return std::nullopt;
}

std::vector<std::string> formatTrackNameLines(const TrackNames& names) {
    std::vector<std::string> lines{"Song Title: " + printable(names.title)};
    if (!names.artist.empty()) lines.push_back("Artist: " + printable(names.artist));
    lines.push_back(std::string("Names From: ") + names.source + " tag");
    return lines;
}
