#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes of ID3v2, APEv2 and ID3v1 tags, written from their published layouts, for fixtures
// that put tags around a test stream. Only what the tests need: text frames and a picture.
namespace tagbytes {

inline std::string bigEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

inline std::string syncSafe(std::uint32_t value) {
    std::string out;
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (7 * i)) & 0x7f));
    return out;
}

inline std::string littleEndian(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// Latin-1 text as UTF-16 with the byte-order mark FF FE: the mark holds the 0xFF byte that
// unsynchronisation must escape.
inline std::string utf16(const std::string& latin1) {
    std::string out("\xff\xfe", 2);
    for (char c : latin1) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// FF followed by 00 or by a byte with its top three bits set gets a 00 between them.
inline std::string unsynchronise(const std::string& data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        const auto next = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0x00;
        if (static_cast<unsigned char>(data[i]) == 0xff && (next == 0x00 || next >= 0xe0))
            out.push_back('\0');
    }
    return out;
}

struct Id3v2Frame {
    std::string id;      // "TIT2" ("TT2" in version 2.2)
    std::string payload; // encoding byte and text, or a picture's fields
};

// A text frame's payload: encoding 0 is Latin-1, 1 UTF-16 with a mark, 3 UTF-8.
inline std::string textPayload(const std::string& text, int encoding = 0) {
    return std::string(1, static_cast<char>(encoding)) + (encoding == 1 ? utf16(text) : text);
}

// A front-cover picture whose data holds sync-like bytes (FF FB) as real pictures do.
inline Id3v2Frame pictureFrame() {
    std::string data("\x89PNG\r\n\x1a\n\xff\xfb\x90\x44", 12);
    data += std::string(300, '\x55');
    return {"APIC", std::string("\0image/png\0\x03\0", 14) + data};
}

struct Id3v2Options {
    int version = 3;             // 2, 3 or 4
    bool unsynchronised = false; // 2.3: the whole tag; 2.4: every frame (its flag set)
    bool extendedHeader = false; // 2.3 and 2.4
    std::uint32_t padding = 0;
};

inline std::string id3v2(const std::vector<Id3v2Frame>& frames, const Id3v2Options& o = {}) {
    std::string body;
    if (o.extendedHeader) {
        if (o.version == 4)
            body += syncSafe(6) + std::string("\x01\x00", 2);
        else
            body += bigEndian(6, 4) + std::string(2, '\0') + bigEndian(o.padding, 4);
    }
    for (const Id3v2Frame& frame : frames) {
        if (o.version == 2) {
            body += frame.id + bigEndian(static_cast<std::uint32_t>(frame.payload.size()), 3) +
                    frame.payload;
        } else if (o.version == 4) {
            const std::string data =
                o.unsynchronised ? unsynchronise(frame.payload) : frame.payload;
            body += frame.id + syncSafe(static_cast<std::uint32_t>(data.size())) +
                    std::string(1, '\0') + std::string(1, o.unsynchronised ? '\x02' : '\0') + data;
        } else {
            body += frame.id + bigEndian(static_cast<std::uint32_t>(frame.payload.size()), 4) +
                    std::string(2, '\0') + frame.payload;
        }
    }
    body += std::string(o.padding, '\0');
    if (o.version == 3 && o.unsynchronised) body = unsynchronise(body);
    char flags = 0;
    if (o.unsynchronised && o.version != 4) flags |= '\x80';
    if (o.extendedHeader) flags |= '\x40';
    return "ID3" + std::string(1, static_cast<char>(o.version)) + std::string(1, '\0') +
           std::string(1, flags) + syncSafe(static_cast<std::uint32_t>(body.size())) + body;
}

// An APEv2 tag with header and footer; items are UTF-8 text.
inline std::string apeV2(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string body;
    for (const auto& [key, value] : items)
        body += littleEndian(static_cast<std::uint32_t>(value.size())) + littleEndian(0) + key +
                std::string(1, '\0') + value;
    const auto block = [&](std::uint32_t flags) {
        return "APETAGEX" + littleEndian(2000) +
               littleEndian(static_cast<std::uint32_t>(body.size() + 32)) +
               littleEndian(static_cast<std::uint32_t>(items.size())) + littleEndian(flags) +
               std::string(8, '\0');
    };
    const std::uint32_t hasHeader = 0x80000000u;
    return block(hasHeader | 0x20000000u) + body + block(hasHeader);
}

// A 128-byte ID3v1 tag.
inline std::string id3v1(const std::string& title, const std::string& artist, int genre = 255) {
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, title.size(), title);
    tag.replace(33, artist.size(), artist);
    tag[127] = static_cast<char>(genre);
    return tag;
}

} // namespace tagbytes
