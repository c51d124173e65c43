#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace tarvik {

// Result codes kept in Id3v1Tag::status; the numbers are the ones the player's messages are
// chosen by.
enum class Id3v1Status : int32_t {
    Busy = -1,       // operation under way
    Ok = 0,          // tag found and read / tag written
    CannotOpen = 1,  // empty path, file missing, not a regular file, or no access
    TooShort = 2,    // the file is shorter than 128 bytes; a write never extends it
    NoTag = 3,       // read only: the last 128 bytes do not start with "TAG"
    WriteFailed = 4, // write only: the tag bytes could not be stored; the file is as before
};

// The 128-byte ID3v1 tag at the end of an audio file. Text fields hold the tag's bytes
// unchanged (Latin-1 in practice, never converted), NUL-terminated, trailing blanks removed.
class Id3v1Tag {
  public:
    static constexpr int TAG_SIZE = 128;
    static constexpr int TEXT_WIDTH = 30;
    static constexpr int YEAR_WIDTH = 4;

    // Reads the tag of the file at once; the fields mean something only when status is Ok,
    // and are all zero otherwise.
    explicit Id3v1Tag(std::string filePath);

    // Stores the current fields as the file's tag: in place over an existing tag, or as 128
    // new bytes at the end. No other byte of the file changes. Returns the new status.
    Id3v1Status write();

    std::string path;
    char title[TEXT_WIDTH + 1] = {};
    char artist[TEXT_WIDTH + 1] = {};
    char album[TEXT_WIDTH + 1] = {};
    char year[YEAR_WIDTH + 1] = {};
    char comment[TEXT_WIDTH + 1] = {};
    uint8_t genre = 0;
    Id3v1Status status = Id3v1Status::Busy;

  private:
    void read();
};

// The positioned write the tag writer uses (pwrite unless a test puts a failing one in its
// place); nullptr puts pwrite back.
using Id3v1WriteFunction = ssize_t (*)(int fd, const void* data, size_t length, off_t offset);
void setId3v1WriteFunction(Id3v1WriteFunction function);

} // namespace tarvik
