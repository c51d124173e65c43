#include "tags/Id3v1Tag.h"

#include "common/FileDescriptor.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvik {

namespace {

constexpr int BODY_SIZE = Id3v1Tag::TAG_SIZE - 3;

bool readFully(int fd, char* buffer, size_t length, off_t offset) {
    while (length > 0) {
        ssize_t got = pread(fd, buffer, length, offset);
        if (got <= 0) return false;
        buffer += got;
        length -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

Id3v1WriteFunction positionedWrite = ::pwrite;

bool writeFully(int fd, const char* buffer, size_t length, off_t offset) {
    while (length > 0) {
        ssize_t put = positionedWrite(fd, buffer, length, offset);
        if (put <= 0) return false;
        buffer += put;
        length -= static_cast<size_t>(put);
        offset += put;
    }
    return true;
}

void takeField(char* field, const char* source, int width) {
    std::memcpy(field, source, static_cast<size_t>(width));
    field[width] = '\0';
    // Anything after an embedded NUL is not part of the text; clearing it keeps the record
    // equal to what a write followed by a read gives. The blanks are trimmed after the cut,
    // so blanks in front of an embedded NUL go too, as they do when the tag is read again.
    size_t length = std::strlen(field);
    std::memset(field + length, 0, static_cast<size_t>(width) - length);
    for (int i = static_cast<int>(length) - 1; i >= 0 && field[i] == ' '; --i)
        field[i] = '\0';
}

// The field's text up to its NUL, never more than its width even when a caller filled the
// whole array without a terminator, then blanks to the width.
char* putField(char* out, const char* field, int width) {
    size_t length = strnlen(field, static_cast<size_t>(width));
    std::memcpy(out, field, length);
    std::memset(out + length, ' ', static_cast<size_t>(width) - length);
    return out + width;
}

} // namespace

Id3v1Tag::Id3v1Tag(std::string filePath) : path(std::move(filePath)) {
    read();
}

void Id3v1Tag::read() {
    std::memset(title, 0, sizeof title);
    std::memset(artist, 0, sizeof artist);
    std::memset(album, 0, sizeof album);
    std::memset(year, 0, sizeof year);
    std::memset(comment, 0, sizeof comment);
    genre = 0;
    status = Id3v1Status::Busy;

    if (path.empty()) {
        status = Id3v1Status::CannotOpen;
        return;
    }
    struct stat info {};
    FileDescriptor file = openRegularFile(path, O_RDONLY, &info);
    if (!file) {
        status = Id3v1Status::CannotOpen;
        return;
    }
    const off_t size = info.st_size;
    if (size < TAG_SIZE) {
        status = Id3v1Status::TooShort;
        return;
    }
    char raw[TAG_SIZE];
    if (!readFully(file.get(), raw, sizeof raw, size - TAG_SIZE)) {
        // The file shrank under us; the bytes where the tag would be are not there.
        status = Id3v1Status::TooShort;
        return;
    }
    if (std::memcmp(raw, "TAG", 3) != 0) {
        status = Id3v1Status::NoTag;
        return;
    }
    takeField(title, raw + 3, TEXT_WIDTH);
    takeField(artist, raw + 33, TEXT_WIDTH);
    takeField(album, raw + 63, TEXT_WIDTH);
    takeField(year, raw + 93, YEAR_WIDTH);
    takeField(comment, raw + 97, TEXT_WIDTH);
    genre = static_cast<uint8_t>(raw[127]);
    status = Id3v1Status::Ok;
}

Id3v1Status Id3v1Tag::write() {
    status = Id3v1Status::Busy;
    struct stat info {};
    FileDescriptor file = path.empty() ? FileDescriptor() : openRegularFile(path, O_RDWR, &info);
    if (!file) return status = Id3v1Status::CannotOpen;
    const off_t size = info.st_size;
    if (size < TAG_SIZE) return status = Id3v1Status::TooShort;

    char marker[3];
    if (!readFully(file.get(), marker, sizeof marker, size - TAG_SIZE))
        return status = Id3v1Status::TooShort;
    const bool inPlace = std::memcmp(marker, "TAG", 3) == 0;

    char tag[TAG_SIZE];
    std::memcpy(tag, "TAG", 3);
    char* out = tag + 3;
    out = putField(out, title, TEXT_WIDTH);
    out = putField(out, artist, TEXT_WIDTH);
    out = putField(out, album, TEXT_WIDTH);
    out = putField(out, year, YEAR_WIDTH);
    out = putField(out, comment, TEXT_WIDTH);
    *out = static_cast<char>(genre);

    if (inPlace) {
        // Only the 125 bytes after the marker change; the marker is already there. A write
        // that stops part way would leave a tag of old and new fields: the old bytes go back.
        char old[BODY_SIZE];
        if (!readFully(file.get(), old, sizeof old, size - BODY_SIZE))
            return status = Id3v1Status::TooShort;
        if (!writeFully(file.get(), tag + 3, BODY_SIZE, size - BODY_SIZE)) {
            if (!writeFully(file.get(), old, sizeof old, size - BODY_SIZE)) {
                // Nothing more can be done; the status already says the write failed.
            }
            return status = Id3v1Status::WriteFailed;
        }
    } else if (!writeFully(file.get(), tag, TAG_SIZE, size)) {
        // A half-appended tag would be read as audio; give the file back its old length.
        if (ftruncate(file.get(), size) != 0) {
            // Nothing more can be done; the status already says the write failed.
        }
        return status = Id3v1Status::WriteFailed;
    }
    if (!file.close()) return status = Id3v1Status::WriteFailed;
    return status = Id3v1Status::Ok;
}

void setId3v1WriteFunction(Id3v1WriteFunction function) {
    positionedWrite = function ? function : ::pwrite;
}

} // namespace tarvik
