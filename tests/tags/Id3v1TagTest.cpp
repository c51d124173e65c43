/*
 * Tests reading and writing the 128-byte ID3v1 tag at the end of an audio file, along with the
 * genre table and the terminal text built from a tag. Helpers assemble raw tags from fixed-width
 * parts and place them behind generated audio in a TempFolder file. An Id3v1Tag is then built from
 * the path, which fills its status and its terminated char fields. write() stores the fields back
 * and returns a status, and the byte comparisons show whether it appended or overwrote in place.
 * One test injects a failing write function through setId3v1WriteFunction and must reset both it
 * and the global counter `writesSeen`. The tool tests need eyeD3 or id3v2 on the PATH and skip
 * when they are absent.
 */
#include "tags/Id3v1Tag.h"
#include "tags/GenreTable.h"
#include "tags/Id3v1TagText.h"

#include "common/TempFolder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvik;

namespace {

// Cuts `text` to `width` and pads it with blanks, so field("Song", 30) is "Song" plus 26 blanks;
// embedded NULs are kept, which the NUL case relies on.
std::string field(const std::string& text, size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// A raw 128-byte tag from its parts; text fields are used exactly as given (already padded).
std::string rawTag(const std::string& title, const std::string& artist, const std::string& album,
                   const std::string& year, const std::string& comment, unsigned char genre) {
    // Gives 3+30+30+30+4+30+1 = 128 bytes only when the parts already have their widths; the read
    // test asserts that size so a wrong case fails loudly.
    std::string tag = "TAG" + title + artist + album + year + comment;
    tag.push_back(static_cast<char>(genre));
    return tag;
}

// Pads every part to its ID3v1 width first, so the result is always 128 bytes whatever the inputs.
std::string paddedTag(const std::string& title, const std::string& artist, const std::string& album,
                      const std::string& year, const std::string& comment, unsigned char genre) {
    return rawTag(field(title, 30), field(artist, 30), field(album, 30), field(year, 4),
                  field(comment, 30), genre);
}

// A deterministic pattern (3, 10, 17, ...), so the same length always yields the same bytes; tests
// compare an audio prefix, or a whole file, against a fresh call.
std::string audioBytes(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return bytes;
}

// snprintf stops at the array size minus one and always terminates, so over-long input is cut to
// the field rather than overflowing it.
void setFields(Id3v1Tag& tag, const char* title, const char* artist, const char* album,
               const char* year, const char* comment, uint8_t genre) {
    std::snprintf(tag.title, sizeof tag.title, "%s", title);
    std::snprintf(tag.artist, sizeof tag.artist, "%s", artist);
    std::snprintf(tag.album, sizeof tag.album, "%s", album);
    std::snprintf(tag.year, sizeof tag.year, "%s", year);
    std::snprintf(tag.comment, sizeof tag.comment, "%s", comment);
    tag.genre = genre;
}

// Compares as C strings, so only the text up to each field's first NUL is checked.
void expectFields(const Id3v1Tag& tag, const char* title, const char* artist, const char* album,
                  const char* year, const char* comment, unsigned genre) {
    EXPECT_STREQ(tag.title, title);
    EXPECT_STREQ(tag.artist, artist);
    EXPECT_STREQ(tag.album, album);
    EXPECT_STREQ(tag.year, year);
    EXPECT_STREQ(tag.comment, comment);
    EXPECT_EQ(tag.genre, genre);
}

// The table is in display order, not code order: entry 0 is code 34, not code 0.
TEST(GenreTable, HoldsTheSixtyFiveEntriesInComboBoxOrder) {
    ASSERT_EQ(genreTable.size(), 65u);
    EXPECT_STREQ(genreTable[0].name, "Acid");
    EXPECT_EQ(genreTable[0].code, 34);
    EXPECT_STREQ(genreTable[22].name, "Gangsta' Rap*");
    EXPECT_EQ(genreTable[22].code, 58);
    EXPECT_STREQ(genreTable[39].name, "Piano*");
    EXPECT_EQ(genreTable[39].code, 65);
    EXPECT_STREQ(genreTable[62].name, "Western*");
    EXPECT_STREQ(genreTable[63].name, "Vocal");
    EXPECT_STREQ(genreTable[64].name, "Zydeco*");
    EXPECT_EQ(genreTable[64].code, 49);

    // Every code 0..65 except 61 appears exactly once.
    std::set<int> codes;
    // insert().second is false for a code already seen, so a duplicate fails and names the entry.
    for (const GenreEntry& entry : genreTable)
        EXPECT_TRUE(codes.insert(entry.code).second) << entry.name;
    // Together with the size of 65, covering codes 0..65 without 61 proves each listed code
    // appears once and no other code appears.
    for (int code = 0; code <= 65; ++code)
        EXPECT_EQ(codes.count(code), code == 61 ? 0u : 1u) << code;
}

// 61 is the gap in the table, and codes above 65 have no entry; both must give nullptr, which is
// compared with EXPECT_EQ rather than as a string.
TEST(GenreTable, NamesByCode) {
    const std::array<std::pair<int, const char*>, 8> cases = {{
        {0, "Blues"},
        {17, "Rock"},
        {34, "Acid"},
        {65, "Piano*"},
        {61, nullptr},
        {66, nullptr},
        {200, nullptr},
        {255, nullptr},
    }};
    for (const auto& [code, name] : cases) {
        if (name == nullptr)
            EXPECT_EQ(genreName(code), nullptr) << code;
        else
            EXPECT_STREQ(genreName(code), name) << code;
    }
}

// A raw 128-byte tag and the field values expected after it is read; `what` labels the case in the
// trace.
struct ReadCase {
    const char* what;
    std::string tag;
    const char* title;
    const char* artist;
    const char* album;
    const char* year;
    const char* comment;
    unsigned genre;
};

// Trailing blanks are stripped but leading ones are kept ("b " reads as "b", " a" stays " a"), and
// a NUL ends a field early ("19\0\0" reads as "19").
TEST(Id3v1TagRead, TakesFieldsByteForByte) {
    const std::string thirty = "123456789012345678901234567890";
    const ReadCase cases[] = {
        {"blank padding is removed", paddedTag("Song", "Artist", "Album", "1999", "Note", 17),
         "Song", "Artist", "Album", "1999", "Note", 17},
        {"full-width fields have no terminator in the file",
         rawTag(thirty, thirty, thirty, "2024", thirty, 0), thirty.c_str(), thirty.c_str(),
         thirty.c_str(), "2024", thirty.c_str(), 0},
        {"a field of blanks is empty", paddedTag("", "", "", "", "", 12), "", "", "", "", "", 12},
        {"a NUL ends the text",
         rawTag(field(std::string("ab\0cd", 5), 30), field("x", 30), field("y", 30),
                std::string("19\0\0", 4), std::string(30, '\0'), 1),
         "ab", "x", "y", "19", "", 1},
        {"leading and inner blanks stay", paddedTag("  two  words", " a", "b ", " 99", "c", 2),
         "  two  words", " a", "b", " 99", "c", 2},
        {"Latin-1 bytes are not translated",
         paddedTag("Caf\xe9", "\xc4\xd6\xdc", "\xff", "", "", 3), "Caf\xe9", "\xc4\xd6\xdc", "\xff",
         "", "", 3},
        {"genre 61 has no table entry but is kept", paddedTag("", "", "", "", "", 61), "", "", "",
         "", "", 61},
        {"genre 200 is kept", paddedTag("", "", "", "", "", 200), "", "", "", "", "", 200},
        {"genre 255 is kept", paddedTag("", "", "", "", "", 255), "", "", "", "", "", 255},
    };
    TempFolder folder;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards against a case whose parts do not add up to 128, which would shift the "TAG"
        // marker away from the start of the last 128 bytes.
        ASSERT_EQ(c.tag.size(), 128u);
        const std::string path = folder.file("song.mp3");
        // The 1000 bytes in front make the reader find the tag at the file's end rather than at
        // offset zero.
        writeBytes(path, audioBytes(1000) + c.tag);
        Id3v1Tag tag(path);
        EXPECT_EQ(tag.status, Id3v1Status::Ok);
        expectFields(tag, c.title, c.artist, c.album, c.year, c.comment, c.genre);
    }
}

// The window picks its messages by these numbers.
static_assert(static_cast<int>(Id3v1Status::Busy) == -1 && static_cast<int>(Id3v1Status::Ok) == 0 &&
              static_cast<int>(Id3v1Status::CannotOpen) == 1 &&
              static_cast<int>(Id3v1Status::TooShort) == 2 &&
              static_cast<int>(Id3v1Status::NoTag) == 3 &&
              static_cast<int>(Id3v1Status::WriteFailed) == 4);

// 127.mp3 is a full tag less its first byte, so it is one byte short. exact.mp3 is a tag with no
// audio at all and must still read as Ok.
TEST(Id3v1TagRead, StatusCodes) {
    TempFolder folder;
    writeBytes(folder.file("short.mp3"), audioBytes(100));
    writeBytes(folder.file("notag.mp3"), audioBytes(4000));
    writeBytes(folder.file("exact.mp3"), paddedTag("Only", "", "", "", "", 5));
    writeBytes(folder.file("empty.mp3"), "");
    writeBytes(folder.file("127.mp3"), paddedTag("x", "", "", "", "", 5).substr(1));
    const std::array<std::pair<std::string, Id3v1Status>, 8> cases = {{
        {"", Id3v1Status::CannotOpen},
        {folder.file("missing.mp3"), Id3v1Status::CannotOpen},
        {folder.path(), Id3v1Status::CannotOpen}, // a folder is not an audio file
        {folder.file("short.mp3"), Id3v1Status::TooShort},
        {folder.file("empty.mp3"), Id3v1Status::TooShort},
        {folder.file("127.mp3"), Id3v1Status::TooShort},
        {folder.file("notag.mp3"), Id3v1Status::NoTag},
        {folder.file("exact.mp3"), Id3v1Status::Ok},
    }};
    for (const auto& [path, status] : cases) {
        Id3v1Tag tag(path);
        EXPECT_EQ(tag.status, status) << path;
        // On every failure the fields are left empty and the genre is zero, so callers never see
        // stale or partial text.
        if (status != Id3v1Status::Ok) {
            EXPECT_STREQ(tag.title, "");
            EXPECT_EQ(tag.genre, 0);
        }
    }
    Id3v1Tag exact(folder.file("exact.mp3"));
    EXPECT_STREQ(exact.title, "Only");
}

// A plain open of a FIFO for reading blocks until a writer appears, so this test would hang unless
// both reading and writing refuse it.
TEST(Id3v1TagRead, FifoIsRefusedWithoutWaiting) {
    TempFolder folder;
    const std::string path = folder.file("pipe.mp3");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    Id3v1Tag tag(path);
    EXPECT_EQ(tag.status, Id3v1Status::CannotOpen);
    EXPECT_EQ(tag.write(), Id3v1Status::CannotOpen);
}

// The first write on an untagged file appends 128 bytes; the second must overwrite those same
// bytes, so the size stays audio + 128 rather than growing again.
TEST(Id3v1TagWrite, AppendsOnceThenOverwritesInPlace) {
    TempFolder folder;
    const std::string path = folder.file("song.mp3");
    const std::string audio = audioBytes(5000);
    writeBytes(path, audio);

    Id3v1Tag tag(path);
    EXPECT_EQ(tag.status, Id3v1Status::NoTag);
    setFields(tag, "Song", "Artist", "Album", "1999", "Comment", 17);
    EXPECT_EQ(tag.write(), Id3v1Status::Ok);
    EXPECT_EQ(tag.status, Id3v1Status::Ok);
    std::string bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), audio.size() + 128);
    EXPECT_EQ(bytes.substr(0, audio.size()), audio);
    EXPECT_EQ(bytes.substr(audio.size()),
              paddedTag("Song", "Artist", "Album", "1999", "Comment", 17));

    setFields(tag, "Other", "", "", "2000", "", 200);
    EXPECT_EQ(tag.write(), Id3v1Status::Ok);
    bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), audio.size() + 128);
    EXPECT_EQ(bytes.substr(0, audio.size()), audio);
    EXPECT_EQ(bytes.substr(audio.size()), paddedTag("Other", "", "", "2000", "", 200));
}

// The title and year arrays are filled with no terminator, so write must take at most 30 and 4
// bytes, giving 30 'T's and "9999".
TEST(Id3v1TagWrite, PadsWithBlanksAndNeverSpillsIntoTheNextField) {
    TempFolder folder;
    const std::string path = folder.file("song.mp3");
    const std::string audio = audioBytes(300);
    writeBytes(path, audio + paddedTag("Song", "", "", "", "", 0));

    Id3v1Tag tag(path);
    ASSERT_EQ(tag.status, Id3v1Status::Ok);
    // A caller that filled whole arrays without a terminator still gets exactly the widths.
    std::memset(tag.title, 'T', sizeof tag.title);
    std::memset(tag.year, '9', sizeof tag.year);
    std::snprintf(tag.artist, sizeof tag.artist, "%s", "A");
    // 61 has no genre name but is still written as the raw byte.
    tag.genre = 61;
    ASSERT_EQ(tag.write(), Id3v1Status::Ok);
    const std::string bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), audio.size() + 128);
    EXPECT_EQ(bytes.substr(audio.size()), rawTag(std::string(30, 'T'), field("A", 30),
                                                 field("", 30), "9999", field("", 30), 61));
}

// Reading and then writing must reproduce every byte: blank padding, full-width fields without
// padding, bytes above 0x7f, and genres 255 and 61.
TEST(Id3v1TagWrite, UnchangedTagIsWrittenBackByteForByte) {
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    const std::string tags[] = {
        paddedTag("Song", "Artist", "Album", "1999", "Comment", 17),
        rawTag(thirty, thirty, thirty, "2024", thirty, 0),
        paddedTag("Caf\xe9", "\xa0", "", "", "trailing", 255),
        paddedTag("", "", "", "", "", 61),
    };
    TempFolder folder;
    const std::string path = folder.file("song.mp3");
    for (const std::string& raw : tags) {
        const std::string bytes = audioBytes(777) + raw;
        writeBytes(path, bytes);
        Id3v1Tag tag(path);
        ASSERT_EQ(tag.status, Id3v1Status::Ok);
        ASSERT_EQ(tag.write(), Id3v1Status::Ok);
        EXPECT_EQ(readBytes(path), bytes);
    }
}

// All rounds reuse one file: the first appends and the rest overwrite, so the final size is 2000 +
// 128.
TEST(Id3v1TagWrite, RoundTripsEveryField) {
    struct Fields {
        const char *title, *artist, *album, *year, *comment;
        uint8_t genre;
    };
    const Fields cases[] = {
        {"Song", "Artist", "Album", "1999", "Comment", 17},
        {"123456789012345678901234567890", "x", "", "2024", "123456789012345678901234567890", 0},
        {"", "", "", "", "", 255},
        {" leading",
         "Caf\xe9 \xdc"
         "ber",
         "\xa0\xff", "0", "tab\there", 61},
    };
    TempFolder folder;
    const std::string path = folder.file("song.mp3");
    writeBytes(path, audioBytes(2000));
    for (const Fields& f : cases) {
        // A title can be empty, so some traces show an empty label.
        SCOPED_TRACE(f.title);
        Id3v1Tag tag(path);
        setFields(tag, f.title, f.artist, f.album, f.year, f.comment, f.genre);
        ASSERT_EQ(tag.write(), Id3v1Status::Ok);
        Id3v1Tag back(path);
        ASSERT_EQ(back.status, Id3v1Status::Ok);
        expectFields(back, f.title, f.artist, f.album, f.year, f.comment, f.genre);
    }
    EXPECT_EQ(readBytes(path).size(), 2000u + 128u);
}

// Each refusal must return its status without touching the file: the short file keeps its 100
// bytes, and no file appears for the missing path.
TEST(Id3v1TagWrite, RefusalsLeaveTheFileUntouched) {
    TempFolder folder;
    const std::string shortPath = folder.file("short.mp3");
    writeBytes(shortPath, audioBytes(100));
    Id3v1Tag shortTag(shortPath);
    setFields(shortTag, "x", "", "", "", "", 1);
    EXPECT_EQ(shortTag.write(), Id3v1Status::TooShort);
    EXPECT_EQ(readBytes(shortPath), audioBytes(100));

    const std::string missing = folder.file("missing.mp3");
    Id3v1Tag missingTag(missing);
    EXPECT_EQ(missingTag.write(), Id3v1Status::CannotOpen);
    EXPECT_FALSE(std::filesystem::exists(missing)); // no file is created

    Id3v1Tag noPath("");
    EXPECT_EQ(noPath.write(), Id3v1Status::CannotOpen);
}

namespace {

// Stores the first `partial` bytes of the first write, then fails it as a full disk would;
// later writes go through.
int writesSeen = 0;
// Matches pwrite's signature for setId3v1WriteFunction. The first call stores at most 40 bytes and
// then reports ENOSPC, so a write of a whole tag would leave 40 new bytes over old ones. Later
// calls go through, which lets the original bytes be put back.
ssize_t failFirstWritePartWay(int fd, const void* data, size_t length, off_t offset) {
    if (writesSeen++ > 0) return ::pwrite(fd, data, length, offset);
    const ssize_t put = ::pwrite(fd, data, std::min<size_t>(length, 40), offset);
    // A failure of the real pwrite is passed on with its own errno.
    if (put < 0) return put;
    errno = ENOSPC;
    return -1;
}

} // namespace

// A write over an existing tag that failed part way left a mixture of old and new fields
// while the status promised the file was as before; the append already gave the file back.
TEST(Id3v1TagWrite, AFailedWriteLeavesTheFileAsBefore) {
    TempFolder folder;
    const std::string audio = audioBytes(5000);
    const std::string before = paddedTag("Old title", "Old artist", "Old album", "1980", "Old", 4);
    // With a tag, the old 128 bytes must be restored; without one, the appended bytes must be
    // removed so the file is only the audio.
    for (const bool hadTag : {true, false}) {
        const std::string path = folder.file(hadTag ? "tagged.mp3" : "untagged.mp3");
        writeBytes(path, hadTag ? audio + before : audio);
        Id3v1Tag tag(path);
        setFields(tag, "New title", "New artist", "New album", "2024", "New", 9);
        // Reset each round so that this round's first write is the one that fails.
        writesSeen = 0;
        setId3v1WriteFunction(failFirstWritePartWay);
        EXPECT_EQ(tag.write(), Id3v1Status::WriteFailed) << hadTag;
        // nullptr restores the normal write path, so later tests are unaffected.
        setId3v1WriteFunction(nullptr);
        EXPECT_EQ(readBytes(path), hadTag ? audio + before : audio) << hadTag;
    }
}

// Reading must still succeed on a read-only file; only the write is refused, with CannotOpen.
TEST(Id3v1TagWrite, ReadOnlyFileReadsButRefusesTheWrite) {
    TempFolder folder;
    const std::string path = folder.file("song.mp3");
    const std::string bytes = audioBytes(500) + paddedTag("Song", "", "", "", "", 4);
    writeBytes(path, bytes);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // The superuser writes read-only files anyway, so under it the check runs in a child
    // that has given up its privileges.
    auto check = [&]() -> int {
        Id3v1Tag tag(path);
        // Exit code 10 marks a failed read, distinct from every status number.
        if (tag.status != Id3v1Status::Ok || std::strcmp(tag.title, "Song") != 0) return 10;
        setFields(tag, "New", "", "", "", "", 5);
        // The static_assert pins Ok..WriteFailed to 0..4, so the status passes through the child's
        // exit code unchanged.
        return static_cast<int>(tag.write());
    };
    if (geteuid() != 0) {
        EXPECT_EQ(check(), static_cast<int>(Id3v1Status::CannotOpen));
    } else {
        // Lets a child running under another user id reach the file inside the folder.
        ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // setgid must come before setuid, because once the user id is unprivileged the group
            // can no longer be changed; exit code 20 marks that failure.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(20);
            _exit(check());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(Id3v1Status::CannotOpen));
    }
    EXPECT_EQ(readBytes(path), bytes);
}

// The fixed seed makes the 300 files the same on every run: lengths 0..399 of random bytes. Even
// rounds with at least 128 bytes get "TAG" at the start of the last 128, so random field bytes are
// parsed as a tag.
TEST(Id3v1TagRobustness, RandomAndTruncatedFiles) {
    TempFolder folder;
    const std::string path = folder.file("noise.mp3");
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 400, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        if (bytes.size() >= 128 && round % 2 == 0)
            std::memcpy(bytes.data() + bytes.size() - 128, "TAG", 3);
        writeBytes(path, bytes);
        Id3v1Tag tag(path);
        const Id3v1Status readStatus = tag.status;
        // Reading random input may only report Ok, CannotOpen, TooShort or NoTag, never Busy or
        // WriteFailed.
        ASSERT_GE(tag.status, Id3v1Status::Ok);
        ASSERT_LE(tag.status, Id3v1Status::NoTag);
        // Even from random bytes, the fields must be terminated within their widths.
        EXPECT_LE(std::strlen(tag.title), 30u);
        EXPECT_LE(std::strlen(tag.year), 4u);
        const Id3v1Status written = tag.write();
        if (bytes.size() < 128) {
            EXPECT_EQ(written, Id3v1Status::TooShort);
            EXPECT_EQ(readBytes(path), bytes);
        } else {
            EXPECT_EQ(written, Id3v1Status::Ok);
            const std::string after = readBytes(path);
            // A found tag is overwritten in place and a missing one is appended. A 300-byte file
            // with a tag stays 300 bytes; without one it becomes 428.
            const size_t audio = readStatus == Id3v1Status::Ok ? bytes.size() - 128 : bytes.size();
            ASSERT_EQ(after.size(), audio + 128);
            EXPECT_EQ(after.substr(0, audio), bytes.substr(0, audio));
        }
    }
    // Every truncation of a tagged file.
    const std::string whole = audioBytes(100) + paddedTag("Song", "Artist", "", "", "", 9);
    // whole is 228 bytes. Lengths under 128 are too short, and 228 is the full tag. For lengths
    // 128..227 the last 128 bytes begin inside the audio pattern, so NoTag is expected.
    for (size_t length = 0; length <= whole.size(); ++length) {
        writeBytes(path, whole.substr(0, length));
        Id3v1Tag tag(path);
        EXPECT_EQ(tag.status, length < 128             ? Id3v1Status::TooShort
                              : length == whole.size() ? Id3v1Status::Ok
                                                       : Id3v1Status::NoTag)
            << length;
    }
}

// `ran` is true only when the command exited with status 0; `output` holds stdout and stderr
// together.
struct ToolRun {
    bool ran = false;
    std::string output;
};

ToolRun runTool(const std::string& command) {
    ToolRun run;
    // popen runs the command through the shell, so "2>&1" folds error text into what is read.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    // pclose gives the command's wait status, or -1 on failure; anything but 0 counts as not ran.
    run.ran = pclose(pipe) == 0;
    return run;
}

// command -v exits non-zero when the name is not found, which makes `ran` false.
bool haveTool(const char* name) {
    return runTool(std::string("command -v ") + name + " >/dev/null").ran;
}

// Tags a copy of a reference MPEG audio stream once per test, so that each tool test reads a file
// written by Id3v1Tag.
class Id3v1TagTools : public ::testing::Test {
  protected:
    void SetUp() override {
        originalAudio = readBytes(std::string(TARVIK_TEST_DATA) + "/l3-sin1k0db.bit");
        // A near-empty or missing data file would make the tool checks meaningless, so the fixture
        // stops here.
        ASSERT_GT(originalAudio.size(), 1000u);
        taggedPath = scratch.file("tagged.mp3");
        writeBytes(taggedPath, originalAudio);
        Id3v1Tag tag(taggedPath);
        ASSERT_EQ(tag.status, Id3v1Status::NoTag);
        // The artist holds the Latin-1 byte 0xC9; the tool tests expect it shown as its UTF-8
        // form.
        setFields(tag, "Sine at 1 kHz", "Tarvik Test \xc9quipe", "Reference Streams", "2024",
                  "written by Id3v1Tag", 17);
        ASSERT_EQ(tag.write(), Id3v1Status::Ok);
        const std::string after = readBytes(taggedPath);
        ASSERT_EQ(after.size(), originalAudio.size() + 128);
        // The audio in front of the tag is exactly what it was.
        ASSERT_EQ(std::hash<std::string>{}(after.substr(0, originalAudio.size())),
                  std::hash<std::string>{}(originalAudio));
        ASSERT_EQ(after.substr(0, originalAudio.size()), originalAudio);
    }

    TempFolder scratch;
    std::string originalAudio;
    std::string taggedPath;
};

TEST_F(Id3v1TagTools, EyeD3ReadsTheWrittenTag) {
    if (!haveTool("eyeD3")) GTEST_SKIP() << "eyeD3 is not installed";
    // The path is single-quoted because popen hands the line to the shell.
    const ToolRun run = runTool("eyeD3 --no-color -1 '" + taggedPath + "'");
    ASSERT_TRUE(run.ran) << run.output;
    const std::string& out = run.output;
    EXPECT_NE(out.find("ID3 v1"), std::string::npos) << out;
    EXPECT_NE(out.find("title: Sine at 1 kHz\n"), std::string::npos) << out;
    EXPECT_NE(out.find("artist: Tarvik Test " + latin1ToUtf8("\xc9") + "quipe\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("album: Reference Streams\n"), std::string::npos) << out;
    EXPECT_NE(out.find("2024"), std::string::npos) << out;
    EXPECT_NE(out.find("written by Id3v1Tag"), std::string::npos) << out;
    // Genre 17 is written as the raw code, which eyeD3 prints as its id.
    EXPECT_NE(out.find("(id 17)"), std::string::npos) << out;
}

TEST_F(Id3v1TagTools, Id3v2ToolListsTheWrittenTag) {
    if (!haveTool("id3v2")) GTEST_SKIP() << "id3v2 is not installed";
    const ToolRun run = runTool("id3v2 -l '" + taggedPath + "'");
    ASSERT_TRUE(run.ran) << run.output;
    const std::string& out = run.output;
    EXPECT_NE(out.find("id3v1 tag info"), std::string::npos) << out;
    EXPECT_NE(out.find("Title  : Sine at 1 kHz "), std::string::npos) << out;
    EXPECT_NE(out.find("Album  : Reference Streams "), std::string::npos) << out;
    // The name and code here agree with genreName(17) being "Rock".
    EXPECT_NE(out.find("Year: 2024, Genre: Rock (17)"), std::string::npos) << out;
    EXPECT_NE(out.find("Comment: written by Id3v1Tag"), std::string::npos) << out;
}

// Latin-1 text becomes UTF-8 (0xE9 as C3 A9), while the bytes 0x07, 0x1b and 0x9b each become '?'.
// The genre line shows the table name, or the bare number for 61 and 255.
TEST(Id3v1TagText, LinesForTheTerminal) {
    TempFolder folder;
    const std::string path = folder.file("song.mp3");
    struct Case {
        unsigned char genre;
        const char* line;
    };
    const Case genres[] = {{17, "Genre: Rock"},
                           {62, "Genre: Ballad*"},
                           {61, "Genre: 61"},
                           {255, "Genre: 255"},
                           {0, "Genre: Blues"}};
    for (const Case& c : genres) {
        writeBytes(path, audioBytes(200) + paddedTag("Caf\xe9", "Bell\x07", "\x1b[2J", "1999",
                                                     "Note \x9b", c.genre));
        Id3v1Tag tag(path);
        ASSERT_EQ(tag.status, Id3v1Status::Ok);
        const std::vector<std::string> expected = {
            "Song Title: Caf\xc3\xa9", "Artist: Bell?", "Album: ?[2J", "Year: 1999",
            "Comment: Note ?",         c.line};
        EXPECT_EQ(formatId3v1TagLines(tag), expected);
    }
    writeBytes(path, audioBytes(200));
    // A file without a tag gives no lines at all, not lines with empty fields.
    EXPECT_TRUE(formatId3v1TagLines(Id3v1Tag(path)).empty());
}

// Each byte from 0x80 up becomes two bytes, as in 0xFF to C3 BF and 0x80 to C2 80; ASCII is
// unchanged.
TEST(Id3v1TagText, Latin1ToUtf8) {
    EXPECT_EQ(latin1ToUtf8(""), "");
    EXPECT_EQ(latin1ToUtf8("plain"), "plain");
    EXPECT_EQ(latin1ToUtf8("\xe9\xff\x80"), "\xc3\xa9\xc3\xbf\xc2\x80");
}

} // namespace
