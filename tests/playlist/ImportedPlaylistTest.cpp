/*
 * Checks how readPlaylistFile imports M3U, M3U8 and PLS lists, and how this compares with the .mpl
 * format. Each case writes a list into a scratch folder, reads it back with an entry check and a
 * message sink, and compares entries, messages and title. Relative entries of imported lists are
 * expected to be joined to the list's folder with backslashes turned into slashes. Network
 * addresses are expected to be skipped with one count message after any per-file messages, and
 * file URLs to be decoded, while a .mpl keeps entries as written. playlistFormatOf picks the
 * reader from the extension alone.
 */
#include "playlist/PlaylistFile.h"

#include "common/TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <utility>

using namespace tarvik;

namespace {

using Message = std::pair<std::string, std::string>;

// One import scenario; messages holds (caption, text) pairs in the order they must arrive, and "@"
// may appear in a message text as well as in an entry.
struct ImportCase {
    const char* name;
    const char* file; // the list's name in the scratch folder
    std::string text;
    std::vector<std::string> entries; // "@" stands for the scratch folder with its slash
    std::vector<Message> messages;
    // Lists with no title line are expected to carry the shared unknown title.
    std::string title = UNKNOWN_PLAYLIST_TITLE;
};

// The singular wording for exactly one skipped address; the third case shows the plural for four.
const Message ONE_URL = {OPEN_PLAYLIST_CAPTION,
                         "Skipped 1 network address: only files on this computer are played."};

// In the network case, four addresses are counted: the http, HTTPS and mms ones, plus a file URL
// whose host is not localhost. Its bad.mp3 message comes first, with the path already joined to
// the folder. In the PLS cases, keys match in any case and with blanks around '=', and a File key
// without a number or with a non-numeric one is ignored silently.
std::vector<ImportCase> importCases() {
    return {
        {"M3U: relative and absolute, comments and #EXTINF ignored, blanks trimmed",
         "list.m3u",
         "#EXTM3U\n#EXTINF:123,Artist - Title\nsub/one.mp3\n\n  /music/two.mp3 \t\n"
         "#EXTINF:-1,Stream\nthree.mp3\n",
         {"@sub/one.mp3", "/music/two.mp3", "@three.mp3"},
         {}},
        {"M3U8: byte-order mark, CR LF ends, UTF-8 names, #PLAYLIST title",
         "list.M3U8",
         "\xEF\xBB\xBF#EXTM3U\r\n#PLAYLIST:Mix \xc3\xa4\r\nK\xc3\xbcnstler/Lied.mp3\r\n"
         "/abs/x.mp3\r\n",
         {"@K\xc3\xbcnstler/Lied.mp3", "/abs/x.mp3"},
         {},
         "Mix \xc3\xa4"},
        {"M3U: network addresses skipped with one message at the end, file URLs decoded",
         "list.m3u",
         "http://radio.example/stream\nbad.mp3\nHTTPS://x.example/a.mp3\nmms://y/z\n"
         "file:///music/a%20b.mp3\nfile://localhost/music/c.mp3\nfile://host/d.mp3\n",
         {"/music/a b.mp3", "/music/c.mp3"},
         {{OPEN_PLAYLIST_CAPTION, std::string(SKIPPED_BAD_FILE_PREFIX) + "@bad.mp3"},
          {OPEN_PLAYLIST_CAPTION,
           "Skipped 4 network addresses: only files on this computer are played."}}},
        {"M3U: lone CR line ends; encoded NUL and line ends stay encoded",
         "list.m3u",
         "/a.mp3\r/b.mp3\rfile:///c%0Ad.mp3\rfile:///e%00.mp3",
         {"/a.mp3", "/b.mp3", "/c%0Ad.mp3", "/e%00.mp3"},
         {}},
        {"M3U: a single URL", "list.m3u", "http://a.example/\n/x.mp3\n", {"/x.mp3"}, {ONE_URL}},
        {"M3U: Windows folders separated by backslashes",
         "list.m3u",
         "Sub\\Song.mp3\n",
         {"@Sub/Song.mp3"},
         {}},
        {"PLS: in the order of the numbers, keys in any case, titles and lengths ignored",
         "list.pls",
         "[playlist]\r\nFile2=two.mp3\r\nTitle2=Two\r\nfile1 = /abs/one.mp3\r\nLength1=10\r\n"
         "FILE3=http://radio.example/\r\nFilex=nonsense.mp3\r\nFile=none.mp3\r\n"
         "NumberOfEntries=3\r\nVersion=2\r\n",
         {"/abs/one.mp3", "@two.mp3"},
         {ONE_URL}},
        {"PLS: a later line for the same number wins; skipped files named resolved",
         "list.PLS",
         "\xEF\xBB\xBF[playlist]\nFile1=first.mp3\nFile1=second.mp3\nFile2=bad.mp3\n",
         {"@second.mp3"},
         {{OPEN_PLAYLIST_CAPTION, std::string(SKIPPED_BAD_FILE_PREFIX) + "@bad.mp3"}}},
        {"A .mpl keeps its own rules: relative paths as written, '#' lines comments",
         "list.mpl",
         "#EXTM3U\nsub/one.mp3\nhttp://radio.example/\n",
         {"sub/one.mp3", "http://radio.example/"},
         {}},
    };
}

// The entry check refuses names with "bad" and, as no such file exists, with backslashes.
// "@" in an expected text stands for the scratch folder and its slash.
std::string resolved(std::string text, const std::string& folder) {
    // Only the first '@' is replaced, and with the folder plus a slash, matching how relative
    // entries are joined.
    const std::size_t at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, folder + "/");
    return text;
}

TEST(ImportedPlaylist, EntriesTitlesAndMessages) {
    TempFolder folder;
    for (const ImportCase& c : importCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.file);
        writeBytes(path, c.text);
        std::vector<Message> messages;
        PlaylistFileContents contents;
        ASSERT_TRUE(readPlaylistFile(
            path,
            [](const std::string& entry) {
                // The check sees entries after joining and slash conversion, so the backslash case
                // passes because its backslash is already gone.
                return entry.find_first_of("\\") == std::string::npos &&
                       entry.find("bad") == std::string::npos;
            },
            [&](const std::string& caption, const std::string& text) {
                messages.emplace_back(caption, text);
            },
            contents));
        std::vector<std::string> expected;
        for (const std::string& entry : c.entries)
            expected.push_back(resolved(entry, folder.path()));
        EXPECT_EQ(contents.entries, expected);
        std::vector<Message> expectedMessages;
        for (const auto& [caption, text] : c.messages)
            expectedMessages.emplace_back(caption, resolved(text, folder.path()));
        EXPECT_EQ(messages, expectedMessages);
        EXPECT_EQ(contents.title, c.title);
        // None of the cases has a mode line, so repeatMode must stay empty for every format.
        EXPECT_FALSE(contents.repeatMode);
        // The cases reuse names such as list.m3u, so each list is removed before the next one is
        // written.
        std::remove(path.c_str());
    }
}

TEST(ImportedPlaylist, FormatByExtension) {
    // Only the last suffix of the final path part counts, in any letter case. list.m3u.txt, a
    // folder named a.pls and a bare "pls" all fall back to the .mpl reader.
    const std::vector<std::pair<std::string, PlaylistFormat>> cases = {
        {"/a/list.mpl", PlaylistFormat::Mpl},
        {"/a/list.m3u", PlaylistFormat::M3u},
        {"/a/list.M3U8", PlaylistFormat::M3u},
        {"/a/list.pls", PlaylistFormat::Pls},
        {"/a/list.m3u.txt", PlaylistFormat::Mpl},
        {"/a.pls/list", PlaylistFormat::Mpl},
        {"pls", PlaylistFormat::Mpl}};
    for (const auto& [path, format] : cases)
        EXPECT_EQ(playlistFormatOf(path), format) << path;
}

// Entries are taken up to the same 511 as from a .mpl; a PLS keeps the 511 lowest numbers
// whatever the order of its lines.
TEST(ImportedPlaylist, AtMost511Entries) {
    TempFolder folder;
    std::string m3u;
    std::string pls = "[playlist]\n";
    // The M3U lists /m/1 to /m/600 in order, while the PLS lists File600 down to File1. The PLS
    // result matches only if entries are ordered by number before the 511 cut.
    for (int i = 600; i >= 1; --i) {
        m3u += "/m/" + std::to_string(601 - i) + ".mp3\n";
        pls += "File" + std::to_string(i) + "=/m/" + std::to_string(i) + ".mp3\n";
    }
    for (const auto& [name, text] : {std::pair{"l.m3u", m3u}, std::pair{"l.pls", pls}}) {
        writeBytes(folder.file(name), text);
        PlaylistFileContents contents;
        // Both callbacks may be null.
        ASSERT_TRUE(readPlaylistFile(folder.file(name), nullptr, nullptr, contents));
        ASSERT_EQ(contents.entries.size(), 511u) << name;
        EXPECT_EQ(contents.entries.front(), "/m/1.mp3") << name;
        EXPECT_EQ(contents.entries.back(), "/m/511.mp3") << name;
    }
}

// Paths in imported lists may be longer than a .mpl line; a list named without a folder
// resolves against the current folder, as its own name does.
TEST(ImportedPlaylist, LongPathsAndListsWithoutFolder) {
    TempFolder folder;
    // 1 + 3000 + 4 = 3005 bytes, far past the 511 bytes a .mpl line keeps.
    const std::string longPath = "/" + std::string(3000, 'a') + ".mp3";
    writeBytes(folder.file("l.m3u"), longPath + "\n");
    PlaylistFileContents contents;
    ASSERT_TRUE(readPlaylistFile(folder.file("l.m3u"), nullptr, nullptr, contents));
    EXPECT_EQ(contents.entries, std::vector<std::string>{longPath});

    const std::string here = std::filesystem::current_path().string();
    // The list is read by a bare name, so its folder part is empty and song.mp3 is expected
    // exactly as written.
    std::filesystem::current_path(folder.path());
    writeBytes("plain.m3u", "song.mp3\n");
    // contents still holds the long path from the first read; the expectation below shows a read
    // replaces earlier entries rather than appending to them.
    ASSERT_TRUE(readPlaylistFile("plain.m3u", nullptr, nullptr, contents));
    std::filesystem::current_path(here);
    EXPECT_EQ(contents.entries, std::vector<std::string>{"song.mp3"});
}

} // namespace
