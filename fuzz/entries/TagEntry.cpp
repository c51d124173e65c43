/*
 * Fuzzes the tag readers: each input becomes the whole content of an in-memory file with a path,
 * which goes in turn to the ID3v2/APEv2 name reader, the ID3v1 reader and the MPEG stream
 * information reader. Every line or text meant for display is checked for control characters or
 * NUL bytes. An ID3v1 tag that reads as Ok is also written back unchanged and read again. The file
 * is then refilled from the input so the stream reader sees the fuzzer's bytes. Any broken
 * expectation goes through fuzzCheck, which aborts.
 */
#include "FuzzEntries.h"
#include "ScratchFiles.h"

#include "tags/Id3v1Tag.h"
#include "tags/Id3v1TagText.h"
#include "tags/MpegFileInfo.h"
#include "tags/TrackNames.h"

#include <cstring>
#include <string>

using namespace tarvik;

namespace {

// Compares the fixed-size fields whole with memcmp, so bytes after a field's terminator must match
// too; the genre is compared as a value.
bool sameFields(const Id3v1Tag& a, const Id3v1Tag& b) {
    return std::memcmp(a.title, b.title, sizeof a.title) == 0 &&
           std::memcmp(a.artist, b.artist, sizeof a.artist) == 0 &&
           std::memcmp(a.album, b.album, sizeof a.album) == 0 &&
           std::memcmp(a.year, b.year, sizeof a.year) == 0 &&
           std::memcmp(a.comment, b.comment, sizeof a.comment) == 0 && a.genre == b.genre;
}

} // namespace

int fuzzTag(const std::uint8_t* data, std::size_t size) {
    // Static so the memory file and its path are made once per process; assign replaces the
    // contents for each input.
    static MemoryFile file("tagged.mp3");
    file.assign(data, size);

    // ID3v2 and APEv2 names, including the repair of tags with an extended header.
    if (const std::optional<TrackNames> names = readTrackNames(file.path())) {
        // A reader that returns names at all must have found a title.
        fuzzCheck(!names->title.empty(), "names without a title");
        for (const std::string& line : formatTrackNameLines(*names))
            for (unsigned char c : line)
                fuzzCheck(c >= 0x20 && c != 0x7f, "a control character reaches the terminal");
    }

    // Read whether or not extended names were found, and its lines are checked even when the
    // status is not Ok.
    Id3v1Tag tag(file.path());
    for (const std::string& line : formatId3v1TagLines(tag))
        for (unsigned char c : line)
            fuzzCheck(c >= 0x20 && c != 0x7f, "a control character reaches the terminal");

    if (tag.status == Id3v1Status::Ok) {
        // Writing an unchanged tag keeps the file's length and reads back the same fields.
        fuzzCheck(tag.write() == Id3v1Status::Ok, "writing an unchanged tag");
        const std::string after = file.contents();
        fuzzCheck(after.size() == size, "the tag write changed the file length");
        // Only the last TAG_SIZE bytes, where the ID3v1 tag sits, may differ from the input after
        // the write.
        fuzzCheck(std::memcmp(after.data(), data, size - Id3v1Tag::TAG_SIZE) == 0,
                  "the tag write touched the audio");
        Id3v1Tag again(file.path());
        fuzzCheck(again.status == Id3v1Status::Ok && sameFields(tag, again),
                  "the tag reads back different");
        // Puts back the input bytes, so MpegFileInfo reads exactly what the fuzzer gave rather
        // than the rewritten tag.
        file.assign(data, size);
    }

    MpegFileInfo info;
    if (info.open(file.path())) {
        const std::string texts[] = {info.typeText(),      info.fileSizeText(),
                                     info.framesText(),    info.modeText(),
                                     info.frequencyText(), info.bitRateText(),
                                     info.checksumsText(), info.originalText(),
                                     info.copyrightText(), formatPlayTime(info.playTimeMs()),
                                     info.lengthText(),    info.encoderText()};
        for (const std::string& text : texts)
            fuzzCheck(text.find('\0') == std::string::npos, "a NUL inside a display text");
        // A file that opened must expose its header.
        fuzzCheck(info.header() != nullptr, "a valid file without its header");
    }
    return 0;
}
