/*
 * Exercises the .mpl reader and writer and the helpers for save names and the shuffle start.
 * PlaylistReadTest writes text into one list file and reads it back, recording every message and
 * every entry passed to the check. This lets tests tell which lines became entries, notes, titles,
 * modes or errors. The reader is expected to cap entries at 511, lines at 511 bytes and titles at
 * 255 bytes, to accept any bytes, and to reset its result even when the file can't be opened. The
 * writer's output must read back unchanged.
 */
#include "playlist/PlaylistFile.h"

#include "common/TempFolder.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <utility>

using namespace tarvik;

namespace {

using Message = std::pair<std::string, std::string>;

// Reads a playlist text through a file, recording every message; paths containing "bad"
// fail the entry check.
class PlaylistReadTest : public ::testing::Test {
  protected:
    // read replaces the list file's whole content, so each call starts from exactly the given
    // text.
    bool read(const std::string& text) {
        writeBytes(listPath, text);
        return readPath(listPath);
    }
    // Only the message and probe records are cleared here. loaded is reused, which lets tests see
    // that readPlaylistFile resets it itself.
    bool readPath(const std::string& path) {
        reported.clear();
        probed.clear();
        return readPlaylistFile(
            path,
            [this](const std::string& entry) {
                probed.push_back(entry);
                // The check refuses any entry that contains "bad".
                return entry.find("bad") == std::string::npos;
            },
            [this](const std::string& caption, const std::string& text) {
                reported.emplace_back(caption, text);
            },
            loaded);
    }

    TempFolder listFolder;
    std::string listPath = listFolder.file("list.mpl");
    PlaylistFileContents loaded;
    std::vector<Message> reported;
    std::vector<std::string> probed;
};

TEST_F(PlaylistReadTest, EveryLineKindInFileOrder) {
    ASSERT_TRUE(read("!Tarvik Playlist\r\n"
                     "#Created by Tarvik\r\n"
                     "/music/one.mp3\r\n"
                     "@First title\r\n"
                     "$List\n"
                     "/music/bad one.mp3\n"
                     "x\n"
                     "\n"
                     "!Second note\n"
                     " leading blank.mp3 \r\n"
                     "$Bogus\n"
                     "relative/two.mp3\n"
                     "@Last title\n"
                     "$s\n"
                     "ab"));
    // A line's first character sets its kind. '!' is a note shown under "Collection Note", '#' a
    // silent comment, '@' a title (last wins) and '$' a mode (last wins, so "$s" gives shuffle).
    // Anything else is a path kept byte for byte apart from its line end, leading and trailing
    // blanks included.
    EXPECT_EQ(loaded.entries, (std::vector<std::string>{"/music/one.mp3", " leading blank.mp3 ",
                                                        "relative/two.mp3", "ab"}));
    EXPECT_EQ(loaded.title, "Last title");
    EXPECT_EQ(loaded.repeatMode, REPEAT_SHUFFLE);
    // Messages follow file order: first note, skipped path, second note, then the error for
    // "$Bogus".
    const std::vector<Message> expected = {
        {"Collection Note", "Tarvik Playlist"},
        {"Open Playlist Notification", "Skipped bad file: /music/bad one.mp3"},
        {"Collection Note", "Second note"},
        {"Playlist Syntax Error.", "Invalid Playback Mode. Use '$Shuffle', '$List', or '$None'"},
    };
    EXPECT_EQ(reported, expected);
    // The one-character line and the empty line never reach the check.
    EXPECT_EQ(probed.size(), 5u);
}

TEST_F(PlaylistReadTest, ModeLines) {
    struct Case {
        const char* line;
        std::optional<int32_t> mode;
        bool syntaxError;
    };
    // Only the letter after '$' counts, in either case: l gives 2, n gives 0 and s gives 3, so
    // "$Sequence" means shuffle. A missing, unknown or blank-led letter gives one syntax error and
    // sets the mode to 0, while a file with no mode line leaves it unset.
    const Case cases[] = {
        {"$List", 2, false}, {"$l", 2, false},        {"$None", 0, false},
        {"$n", 0, false},    {"$Shuffle", 3, false},  {"$shuffle", 3, false},
        {"$S", 3, false},    {"$Sequence", 3, false}, {"$", 0, true},
        {"$X", 0, true},     {"$ List", 0, true},     {"# no mode", std::nullopt, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(read(std::string(c.line) + "\r\n"));
        EXPECT_EQ(loaded.repeatMode, c.mode) << c.line;
        EXPECT_EQ(reported.size(), c.syntaxError ? 1u : 0u) << c.line;
    }
    // The last mode line wins, even after an invalid one.
    ASSERT_TRUE(read("$Shuffle\n$X\n$List\n"));
    EXPECT_EQ(loaded.repeatMode, 2);
}

TEST_F(PlaylistReadTest, OnlyTheHeaderGivesAnEmptyUnknownList) {
    // The two lines the writer puts first make an empty list: the '!' line is a note and the '#'
    // line stays silent.
    ASSERT_TRUE(read("!Tarvik Playlist\r\n#Created by Tarvik\r\n"));
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_EQ(loaded.title, "Unknown");
    EXPECT_FALSE(loaded.repeatMode.has_value());
    EXPECT_EQ(reported, (std::vector<Message>{{"Collection Note", "Tarvik Playlist"}}));
}

TEST_F(PlaylistReadTest, AFileThatCannotBeOpenedReadsAsEmptyWithoutMessages) {
    ASSERT_EQ(mkfifo(listFolder.file("pipe.mpl").c_str(), 0600), 0);
    // Four unreadable paths: a missing file, a folder, a named pipe with no writer and an empty
    // path. Each must return false without blocking, clear the stale entry and restore the default
    // title.
    for (const std::string& path : {listFolder.file("missing.mpl"), listFolder.path(),
                                    listFolder.file("pipe.mpl"), std::string()}) {
        loaded.entries = {"stale"};
        EXPECT_FALSE(readPath(path)) << path;
        EXPECT_TRUE(loaded.entries.empty());
        EXPECT_EQ(loaded.title, "Unknown");
        EXPECT_TRUE(reported.empty());
    }
}

TEST_F(PlaylistReadTest, AtMost511EntriesAndNothingAfterThem) {
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "/music/" + std::to_string(i) + ".mp3\r\n";
    // Reading stops at the 511th entry, so this title line after 600 paths is never seen and the
    // title stays "Unknown".
    text += "@Never read\r\n";
    ASSERT_TRUE(read(text));
    ASSERT_EQ(loaded.entries.size(), 511u);
    EXPECT_EQ(loaded.entries.back(), "/music/510.mp3");
    EXPECT_EQ(loaded.title, "Unknown");

    // Skipped files do not count towards the limit.
    text.clear();
    // The 20 refused paths each give a message but take no place, so 511 of the 600 good paths are
    // kept.
    for (int i = 0; i < 20; ++i)
        text += "/bad/" + std::to_string(i) + "\n";
    for (int i = 0; i < 600; ++i)
        text += "/ok/" + std::to_string(i) + "\n";
    ASSERT_TRUE(read(text));
    EXPECT_EQ(loaded.entries.size(), 511u);
    EXPECT_EQ(reported.size(), 20u);
}

TEST_F(PlaylistReadTest, LongLinesAreCutAndTheirRestDropped) {
    // Exactly 511 bytes, the longest line kept whole.
    const std::string path511 = "/" + std::string(510, 'p');
    const std::string longPath = "/" + std::string(700, 'q');
    const std::string longTitle(300, 't');
    // A 300-byte title of two-byte characters is cut before a split character.
    std::string utf8Title;
    for (int i = 0; i < 150; ++i)
        utf8Title += "\xc3\xa9";
    ASSERT_TRUE(read(path511 + "\r\n" + longPath + "\r\n/after.mp3\n@" + longTitle + "\n"));
    // The 701-byte path keeps its first 511 bytes. Its other 190 bytes are dropped rather than
    // read as a further path, so /after.mp3 is the third entry.
    EXPECT_EQ(loaded.entries,
              (std::vector<std::string>{path511, longPath.substr(0, 511), "/after.mp3"}));
    // A title keeps at most 255 bytes.
    EXPECT_EQ(loaded.title, std::string(255, 't'));

    ASSERT_TRUE(read("@" + utf8Title + "\n"));
    // A 255-byte cut would end on the first byte of a two-byte character, so the cut falls back to
    // 254 bytes, 127 whole characters.
    EXPECT_EQ(loaded.title.size(), 254u);
    EXPECT_EQ(loaded.title, utf8Title.substr(0, 254));

    // The rest of a long note or mode line is not read as a path.
    ASSERT_TRUE(read("!" + std::string(600, 'n') + "\n$" + std::string(600, 'x') + "bad\n"));
    // The tail of the mode line ends in "bad" and would be probed if it were read as a path;
    // nothing is probed.
    EXPECT_TRUE(probed.empty());
    ASSERT_EQ(reported.size(), 2u);
    // The note line is cut to 511 bytes as well, leaving 510 after the '!'.
    EXPECT_EQ(reported[0].second, std::string(510, 'n'));
    EXPECT_EQ(reported[1].first, "Playlist Syntax Error.");
}

TEST_F(PlaylistReadTest, LineEnds) {
    // A .mpl ends lines at LF, and drops a CR right before LF or at the very end of the file; a CR
    // elsewhere stays in the path. A NUL ends the line's content and drops the rest up to the next
    // LF, and empty lines or an empty file give no entries.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"/a.mp3\r\n/b.mp3\r\n", {"/a.mp3", "/b.mp3"}},
        {"/a.mp3\n/b.mp3", {"/a.mp3", "/b.mp3"}},
        {"/a.mp3\r\n/b.mp3\r", {"/a.mp3", "/b.mp3"}},
        {"/a\r.mp3\n", {"/a\r.mp3"}}, // a CR inside a line is part of the path
        {"/a.mp3\n\n\n", {"/a.mp3"}},
        {std::string("/a.mp3\0junk\n/b.mp3\n", 19), {"/a.mp3", "/b.mp3"}},
        {"", {}},
    };
    for (const auto& [text, entries] : cases) {
        ASSERT_TRUE(read(text));
        EXPECT_EQ(loaded.entries, entries);
    }
}

TEST_F(PlaylistReadTest, RandomAndTruncatedFilesNeverBreakTheReader) {
    std::mt19937 random(77);
    const std::string alphabet = "!#$@/ab\r\n\nSsLl";
    // Even rounds draw from the syntax characters so line kinds mix densely; odd rounds use raw
    // bytes. Either way, entries stay 2 to 511 bytes, at most 511 of them, and titles stay within
    // 255 bytes.
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 3000, '\0');
        for (char& c : bytes)
            c = round % 2 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        ASSERT_TRUE(read(bytes));
        EXPECT_LE(loaded.entries.size(), 511u);
        EXPECT_LE(loaded.title.size(), 255u);
        for (const std::string& entry : loaded.entries) {
            EXPECT_GE(entry.size(), 2u);
            EXPECT_LE(entry.size(), 511u);
        }
    }
    const std::string whole = "!Note\r\n@Title\r\n$Shuffle\r\n/one.mp3\r\n/two.mp3\r\n";
    // Every prefix of a complete list, from empty to whole, must also read without failure.
    for (std::size_t length = 0; length <= whole.size(); ++length)
        ASSERT_TRUE(read(whole.substr(0, length)));
}

TEST(PlaylistWrite, WritesTheHeaderAndOneCrLfLinePerEntry) {
    TempFolder folder;
    const std::string path = folder.file("list.mpl");
    writeBytes(path, std::string(5000, 'x')); // an older, longer list is replaced entirely
    // Empty entries and entries with a line break are neither written nor counted, so five entries
    // give written = 3. The last entry keeps its leading and trailing blanks.
    const std::vector<std::string> entries = {"/music/one.mp3", "", "relative/two.mp3",
                                              "/with\nbreak.mp3", " blank .mp3"};
    const PlaylistWriteResult result = writePlaylistFile(path, entries);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.written, 3);
    EXPECT_EQ(readBytes(path), "!Tarvik Playlist\r\n#Created by Tarvik\r\n/music/one.mp3\r\n"
                               "relative/two.mp3\r\n blank .mp3\r\n");
}

// 40 entries with a two-byte character, a 511-byte path at the line limit and a repeat of the
// first make 42 lines. They must read back in order, with only the header note as a message.
TEST(PlaylistWrite, RoundTripKeepsEveryEntryAndShowsTheNote) {
    TempFolder folder;
    const std::string path = folder.file("list.mpl");
    std::vector<std::string> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back("/music/Caf\xc3\xa9 " + std::to_string(i) + ".mp3");
    entries.push_back("/" + std::string(510, 'z'));
    entries.push_back(entries.front()); // duplicates are allowed
    ASSERT_EQ(writePlaylistFile(path, entries).written, 42);
    PlaylistFileContents contents;
    std::vector<Message> messages;
    ASSERT_TRUE(readPlaylistFile(
        path, nullptr,
        [&](const std::string& caption, const std::string& text) {
            messages.emplace_back(caption, text);
        },
        contents));
    EXPECT_EQ(contents.entries, entries);
    EXPECT_EQ(contents.title, "Unknown");
    EXPECT_FALSE(contents.repeatMode.has_value());
    EXPECT_EQ(messages, (std::vector<Message>{{"Collection Note", "Tarvik Playlist"}}));
}

TEST(PlaylistWrite, AFileThatCannotBeCreatedWritesNothing) {
    TempFolder folder;
    const PlaylistWriteResult result =
        writePlaylistFile(folder.file("no/such/folder/list.mpl"), {"/a.mp3"});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.written, 0);
    // playlistWrittenText words zero the same way as any other count.
    EXPECT_EQ(playlistWrittenText(result.written), "Wrote 0 songs to the playlist.");
    EXPECT_EQ(playlistWrittenText(12), "Wrote 12 songs to the playlist.");
}

TEST(PlaylistWrite, FullDiskCountsOnlyTheLinesWritten) {
    // /dev/full opens for writing, but every write fails for lack of space, so ok is false and
    // neither line counts.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const PlaylistWriteResult result = writePlaylistFile("/dev/full", {"/a.mp3", "/b.mp3"});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.written, 0);
}

TEST(PlaylistSaveName, AddsTheExtensionOnlyWhenMissing) {
    // ".mpl" is added unless the name already ends in ".mpl" in any letter case. The dot is
    // needed, so "listmpl" and "mpl" get the suffix, while "/home/u/.mpl" does not.
    const std::pair<const char*, const char*> cases[] = {
        {"list", "list.mpl"},
        {"list.mpl", "list.mpl"},
        {"LIST.MPL", "LIST.MPL"},
        {"list.Mpl", "list.Mpl"},
        {"list.mp3", "list.mp3.mpl"},
        {"listmpl", "listmpl.mpl"},
        {"/home/u/.mpl", "/home/u/.mpl"},
        {"a.mpl.txt", "a.mpl.txt.mpl"},
        {"mpl", "mpl.mpl"},
    };
    for (const auto& [chosen, saved] : cases)
        EXPECT_EQ(playlistSaveName(chosen), saved) << chosen;
}

TEST(PlaylistStart, ShuffleDrawsUntilAnIndexFits) {
    // A scripted source: the draws above count - 1 are thrown away.
    std::vector<int> draws = {32767, 9, 5, 2};
    std::size_t next = 0;
    auto source = [&] { return draws[next++]; };
    // With count 6, the first two draws, 32767 and 9, are above 5 and dropped; 5 is taken, so
    // exactly three draws are used.
    EXPECT_EQ(playlistStartIndex(REPEAT_SHUFFLE, 6, source), 5);
    EXPECT_EQ(next, 3u);

    auto never = [] { return 0; };
    // Only shuffle mode with a non-empty list draws; other modes, including 1, and an empty list
    // start at 0.
    EXPECT_EQ(playlistStartIndex(REPEAT_OFF, 6, never), 0);
    EXPECT_EQ(playlistStartIndex(REPEAT_PLAYLIST, 6, never), 0);
    EXPECT_EQ(playlistStartIndex(1, 6, never), 0);
    EXPECT_EQ(playlistStartIndex(REPEAT_SHUFFLE, 0, never), 0);
    EXPECT_EQ(drawShuffleIndex(1024, never), 1023);
    EXPECT_EQ(drawShuffleIndex(2000, never), 1023);

    // A source that never gives a small number still ends.
    EXPECT_EQ(drawShuffleIndex(3, [] { return 31000; }), 31000 % 3);

    // Seeded with 1, 200 starts over 4 items must stay within 0..3 and reach each of them.
    ShuffleRandom random(1);
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int index = playlistStartIndex(REPEAT_SHUFFLE, 4, random);
        ASSERT_GE(index, 0);
        ASSERT_LE(index, 3);
        seen.insert(index);
    }
    EXPECT_EQ(seen.size(), 4u);
}

} // namespace
