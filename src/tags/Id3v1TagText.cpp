/*
 * Turns a tag that was read successfully into printable UTF-8 lines. Each text field has its
 * control bytes replaced and is then converted from Latin-1, and the genre code is named through
 * the genre table.
 */
#include "tags/Id3v1TagText.h"

#include "tags/GenreTable.h"
#include "tags/Id3v1Tag.h"

namespace tarvik {

namespace {

// C0 controls, DEL and the C1 range 0x80-0x9f become '?' before conversion, because those Latin-1
// bytes would otherwise map to control code points.
std::string printable(std::string_view latin1) {
    std::string clean(latin1);
    for (char& c : clean) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte < 0xa0)) c = '?';
    }
    return latin1ToUtf8(clean);
}

} // namespace

std::string latin1ToUtf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size() * 2);
    for (char c : latin1) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.push_back(c);
        } else {
            // Latin-1 bytes 0x80-0xff take two UTF-8 bytes; for example 0xE9 gives 0xC3 0xA9.
            utf8.push_back(static_cast<char>(0xc0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
        }
    }
    return utf8;
}

std::vector<std::string> formatId3v1TagLines(const Id3v1Tag& tag) {
    if (tag.status != Id3v1Status::Ok) return {};
    const char* name = genreName(tag.genre);
    return {
        "Song Title: " + printable(tag.title),
        "Artist: " + printable(tag.artist),
        "Album: " + printable(tag.album),
        "Year: " + printable(tag.year),
        "Comment: " + printable(tag.comment),
        "Genre: " + (name != nullptr ? std::string(name) : std::to_string(tag.genre)),
    };
}

} // namespace tarvik
