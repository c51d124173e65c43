/*
 * Checks that the window's linked track-name reader and the loadable names module give the same
 * title, artist and source for MPEG files wrapped in ID3v2, APEv2 and ID3v1 tags. It also checks
 * that neither reader touches anything but a regular file, and that the module loader refuses
 * wrong files with a reason. Each case wraps one real Layer III stream in tag bytes from
 * TagBytes.h, writes the result to a TempFolder and hands the path to every reader from readers().
 * The terminal line formatter is checked separately on control characters and empty fields.
 */
#include "tags/TrackNames.h"
#include "tags/TrackNamesLibrary.h"

#include "common/TagBytes.h"
#include "common/TempFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tarvik;

using namespace tagbytes;

namespace {

const std::string STREAM = std::string(TARVIK_TEST_DATA) + "/l3-si.bit";

// One file layout and its expected names. A null title means the reader must return no value at
// all.
struct NamesCase {
    const char* name;
    std::string before; // bytes before the stream
    std::string after;  // bytes after it
    const char* title;  // nullptr: no names expected
    const char* artist;
    const char* source;
};

// The cases fix the order of sources: a non-empty ID3v2 title wins over APEv2, and APEv2 is used
// when the ID3v2 tag has no title. An ID3v1 tag alone, or an empty ID3v2 title without APEv2,
// gives no names.
std::vector<NamesCase> namesCases() {
    const std::vector<Id3v2Frame> names = {{"TIT2", textPayload("Second Title")},
                                           {"TPE1", textPayload("Second Artist")}};
    const std::vector<Id3v2Frame> wide = {{"TIT2", textPayload("Wide Title", 1)},
                                          {"TPE1", textPayload("Wide Artist", 1)}};
    // The APEv2 title ends in ä as UTF-8 bytes, and it must come back byte for byte.
    const std::string ape = apeV2({{"Title", "Ape Title \xc3\xa4"}, {"Artist", "Ape Artist"}});
    return {
        {"v2.3 with a picture, APEv2 and an untitled ID3v1: ID3v2 wins",
         id3v2({pictureFrame(), names[0], names[1]}, {3, false, false, 64}),
         ape + id3v1("", "V1 Artist"), "Second Title", "Second Artist", "ID3v2"},
        {"v2.3 without a title: the APEv2 names", id3v2({names[1]}), ape + id3v1("", "V1 Artist"),
         "Ape Title \xc3\xa4", "Ape Artist", "APEv2"},
        {"APEv2 only", "", ape, "Ape Title \xc3\xa4", "Ape Artist", "APEv2"},
        {"v2.2",
         id3v2({{"TT2", textPayload("Old Title")}, {"TP1", textPayload("Old Artist")}},
               {2, false, false, 0}),
         "", "Old Title", "Old Artist", "ID3v2"},
        {"v2.3, whole tag unsynchronised, extended header", id3v2(wide, {3, true, true, 16}), "",
         "Wide Title", "Wide Artist", "ID3v2"},
        {"v2.4, frames unsynchronised, extended header, UTF-8 artist",
         id3v2({wide[0], {"TPE1", textPayload("K\xc3\xbcnstler", 3)}}, {4, true, true, 0}), "",
         "Wide Title", "K\xc3\xbcnstler", "ID3v2"},
        {"v2.3 extended header, no padding", id3v2(names, {3, false, true, 0}), "", "Second Title",
         "Second Artist", "ID3v2"},
        {"v2.4 extended header, no padding", id3v2(names, {4, false, true, 0}), "", "Second Title",
         "Second Artist", "ID3v2"},
        {"no tags", "", "", nullptr, nullptr, nullptr},
        {"an ID3v1 tag only", "", id3v1("V1 Title", "V1 Artist"), nullptr, nullptr, nullptr},
        {"an empty ID3v2 title and no APEv2", id3v2({{"TIT2", textPayload("")}, names[1]}), "",
         nullptr, nullptr, nullptr},
    };
}

using Reader = std::function<std::optional<TrackNames>(const std::string&)>;

// The window reads names directly; the command-line tool through the module's C interface.
// Both must give the same names for every file.
std::vector<std::pair<const char*, Reader>> readers() {
    std::string error;
    // Being static, the module is loaded once for the whole run, which also lets the lambda below
    // reach it without a capture. Each call still reports a failed load through EXPECT_TRUE, and
    // then only the linked reader is tested.
    static const std::optional<TrackNamesLibrary> module =
        loadTrackNamesLibrary(TARVIK_NAMES_MODULE_FILE, error);
    EXPECT_TRUE(module) << error;
    std::vector<std::pair<const char*, Reader>> all{{"linked", readTrackNames}};
    if (module)
        all.emplace_back("module", [](const std::string& path) { return module->namesOf(path); });
    return all;
}

TEST(TrackNames, FromId3v2ElseApeV2) {
    TempFolder folder;
    const std::string stream = readBytes(STREAM);
    for (const auto& [reader, read] : readers()) {
        for (const NamesCase& c : namesCases()) {
            SCOPED_TRACE(std::string(reader) + ": " + c.name);
            const std::string path = folder.file("case.mp3");
            // Every case overwrites the same case.mp3, so each read sees only that case's bytes.
            writeBytes(path, c.before + stream + c.after);
            const std::optional<TrackNames> names = read(path);
            if (c.title == nullptr) {
                EXPECT_FALSE(names);
                continue;
            }
            ASSERT_TRUE(names);
            EXPECT_EQ(names->title, c.title);
            EXPECT_EQ(names->artist, c.artist);
            EXPECT_STREQ(names->source, c.source);
        }
    }
}

// Nothing that is not a readable regular file is handed to the tag library: a FIFO would
// block the window for good.
TEST(TrackNames, NothingForMissingFilesFoldersAndFifos) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The empty path must be refused along with the FIFO, the folder and the missing file.
    for (const auto& [reader, read] : readers())
        for (const std::string& path :
             {fifo, folder.path(), folder.file("missing.mp3"), std::string()})
            EXPECT_FALSE(read(path)) << reader << ": " << path;
}

// A module that is missing, not a library, or a library without the entry points is refused
// with a reason naming the file; nothing of it is ever called.
TEST(TrackNamesLibrary, RefusesWhatIsNotTheModule) {
    TempFolder folder;
    writeBytes(folder.file("empty.so"), "");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder.file("missing.so"), "No such file"},
        {folder.file("empty.so"), "empty.so"},
        {"libm.so.6", "not a names module"},
    };
    // Each error must name the file and carry its reason. The reasons are the system's
    // missing-file text, the empty file's own name, and, for libm.so.6, a real library found
    // through the loader's search path, the text for lacking the entry points.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(loadTrackNamesLibrary(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(TrackNames, TerminalLinesHideControlCharacters) {
    // As the expected lines show, the first field is the artist and the second the title. ESC
    // (0x1b), the C1 control U+009B and BEL become '?', while the printable "[2J" after ESC is
    // kept.
    const TrackNames names{"Art\x1b[2Jist", "Ti\xc2\x9btle\x07", "", "APEv2"};
    EXPECT_EQ(formatTrackNameLines(names),
              (std::vector<std::string>{"Song Title: Ti?tle?", "Artist: Art?[2Jist",
                                        "Names From: APEv2 tag"}));
    // An empty artist produces no line at all, UTF-8 letters such as ä pass unchanged, and the
    // source gets " tag" appended.
    EXPECT_EQ(formatTrackNameLines(TrackNames{"", "Only \xc3\xa4", "", "ID3v2"}),
              (std::vector<std::string>{"Song Title: Only \xc3\xa4", "Names From: ID3v2 tag"}));
}

} // namespace
