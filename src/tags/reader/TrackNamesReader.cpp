#include "tags/TrackNames.h"

#include "common/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <apetag.h>
#include <id3v2framefactory.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tbytevectorstream.h>
#include <tstring.h>

namespace tarvik {

namespace {

std::string utf8(const TagLib::String& text) {
    return text.to8Bit(true);
}

std::optional<TrackNames> namesOf(const TagLib::Tag* tag, const char* source) {
    if (tag == nullptr) return std::nullopt;
    // A title of nothing but unpaired UTF-16 surrogates converts to nothing.
    TrackNames names{utf8(tag->artist()), utf8(tag->title()), utf8(tag->album()), source};
    if (names.title.empty()) return std::nullopt;
    return names;
}

bool readAt(int fd, std::string& bytes, std::size_t size, off_t offset) {
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, bytes.data() + done, size - done, offset + done);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t syncSafe(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 21) | (std::uint32_t{bytes[1]} << 14) |
           (std::uint32_t{bytes[2]} << 7) | bytes[3];
}

// TagLib 1.13 misplaces the frames behind an extended header (it reads a version 2.3 header's
// size as if it were 2.4's, and shortens the frame area by the header's length), so the names
// of such tags are lost. The extended header holds nothing the names need (a checksum, the
// padding size, restrictions): a copy of the tag without it, read from memory, comes out right.
// Nothing when the file's tag has no extended header or cannot be repaired this way.
std::optional<TagLib::ByteVector> tagWithoutExtendedHeader(const std::string& path) {
    constexpr std::uint32_t LARGEST_TAG = 64u << 20;
    const FileDescriptor file = openRegularFile(path, O_RDONLY);
    if (!file) return std::nullopt;
    const int fd = file.get();
    std::string header;
    std::string body;
    const bool read = readAt(fd, header, 10, 0);
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    const bool candidate = read && header.compare(0, 3, "ID3") == 0 && (h[3] == 3 || h[3] == 4) &&
                           (h[5] & 0x40) != 0 && ((h[6] | h[7] | h[8] | h[9]) & 0x80) == 0 &&
                           syncSafe(h + 6) <= LARGEST_TAG;
    const bool complete = candidate && readAt(fd, body, syncSafe(h + 6), 10);
    if (!complete) return std::nullopt;
    unsigned char flags = h[5];
    if (h[3] == 3 && (flags & 0x80) != 0) {
        // A version 2.3 tag is unsynchronised as a whole, its extended header included.
        std::string plain;
        plain.reserve(body.size());
        for (std::size_t i = 0; i < body.size(); ++i) {
            plain.push_back(body[i]);
            if (body[i] == '\xff' && i + 1 < body.size() && body[i + 1] == '\0') ++i;
        }
        body.swap(plain);
        flags &= 0x7f;
    }
    if (body.size() < 10) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    // Version 2.3 counts the bytes after the size field, version 2.4 the whole header.
    const std::uint64_t extended =
        h[3] == 3 ? 4 + ((std::uint64_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3])
                  : syncSafe(b);
    if (extended < 6 || extended > body.size()) return std::nullopt;
    body.erase(0, static_cast<std::size_t>(extended));
    flags &= static_cast<unsigned char>(~0x50); // no extended header, no footer
    const auto size = static_cast<std::uint32_t>(body.size());
    const char repaired[10] = {'I',
                               'D',
                               '3',
                               static_cast<char>(h[3]),
                               0,
                               static_cast<char>(flags),
                               static_cast<char>((size >> 21) & 0x7f),
                               static_cast<char>((size >> 14) & 0x7f),
                               static_cast<char>((size >> 7) & 0x7f),
                               static_cast<char>(size & 0x7f)};
    TagLib::ByteVector bytes(repaired, 10);
    bytes.append(TagLib::ByteVector(body.data(), static_cast<unsigned int>(body.size())));
    return bytes;
}

std::optional<TrackNames> id3v2Names(const std::string& path, TagLib::MPEG::File& file) {
    if (std::optional<TagLib::ByteVector> repaired = tagWithoutExtendedHeader(path)) {
        TagLib::ByteVectorStream stream(*repaired);
        TagLib::MPEG::File copy(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (copy.isValid() && copy.hasID3v2Tag()) return namesOf(copy.ID3v2Tag(), "ID3v2");
    }
    return file.hasID3v2Tag() ? namesOf(file.ID3v2Tag(), "ID3v2") : std::nullopt;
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
    if (auto names = id3v2Names(path, file)) return names;
    if (file.hasAPETag())
        if (auto names = namesOf(file.APETag(), "APEv2")) return names;
    return std::nullopt;
}

} // namespace tarvik
