/*
 * Fuzzes the playlist readers and writer on one input. The bytes are first read as M3U and PLS
 * lists through links whose names carry those extensions, then as an .mpl list, which is written
 * to a second memory file and read back. Each pass checks entry counts, title and entry lengths,
 * and the bytes an entry may hold. The round trip must return every entry that has no CR, LF or
 * NUL. The memory files and links are static, so each is made once per process and reused for
 * every input.
 */
#include "FuzzEntries.h"
#include "ScratchFiles.h"

#include "playlist/PlaylistFile.h"

#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace tarvik;

namespace {

// The link is created in the scratch folder. The static initialisers in fuzzImported call this
// once per name, so the symlink never meets an existing link of the same name.
std::string namedLink(const MemoryFile& file, const char* name) {
    const std::string link = scratchFolder() + "/" + name;
    fuzzCheck(::symlink(file.path().c_str(), link.c_str()) == 0, "a link to the memory file");
    return link;
}

// The same bytes read as an M3U and as a PLS list: whatever they hold, entries stay within
// the limits and carry no byte a path cannot hold.
void fuzzImported(const std::uint8_t* data, std::size_t size) {
    static MemoryFile m3u("list.m3u");
    static MemoryFile pls("list.pls");
    // The reader goes by the name's extension, which the memory file's path lacks.
    static const std::string m3uPath = namedLink(m3u, "list.m3u");
    static const std::string plsPath = namedLink(pls, "list.pls");
    // Each pass overwrites the memory file behind the link, so the reader sees the current input
    // under an .m3u or .pls name.
    for (auto [file, path] : {std::pair{&m3u, m3uPath}, std::pair{&pls, plsPath}}) {
        file->assign(data, size);
        // This is the length of the link's folder including its slash, for example 27 for a
        // 26-character folder. The entry length bound allows that many bytes ahead of a line's own
        // text.
        const std::size_t folder = path.rfind('/') + 1;
        std::size_t urls = 0;
        const PlaylistMessageHandler tell = [&urls](const std::string& caption,
                                                    const std::string& text) {
            fuzzCheck(caption == OPEN_PLAYLIST_CAPTION, "an unexpected caption");
            // Anything but a skipped file is the message about network addresses.
            urls += text.rfind(SKIPPED_BAD_FILE_PREFIX, 0) != 0;
        };
        // The check refuses any entry whose length is a multiple of 3, so the refusal path runs on
        // many inputs. The final check of the loop confirms that no refused entry came through.
        const PlaylistEntryCheck check = [](const std::string& entry) {
            return entry.size() % 3 != 0;
        };
        PlaylistFileContents contents;
        fuzzCheck(readPlaylistFile(path, check, tell, contents), "reading a regular file");
        fuzzCheck(urls <= 1, "more than one message about network addresses");
        fuzzCheck(contents.entries.size() <= static_cast<std::size_t>(MAX_PLAYLIST_FILE_ENTRIES),
                  "more entries than a playlist file may give");
        fuzzCheck(contents.title.size() <= MAX_PLAYLIST_TITLE_LENGTH, "an over-long title");
        for (const std::string& entry : contents.entries) {
            fuzzCheck(!entry.empty() && entry.size() <= folder + MAX_IMPORTED_LINE_LENGTH,
                      "an entry of a length no line gives");
            fuzzCheck(entry.find('\0') == std::string::npos, "a NUL byte in an entry");
            fuzzCheck(entry.find_first_of("\r\n") == std::string::npos, "a line end in an entry");
            fuzzCheck(check(entry), "an entry the check refused");
        }
    }
}

} // namespace

int fuzzPlaylist(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file("list.mpl");
    static MemoryFile copy("copy.mpl");
    fuzzImported(data, size);
    file.assign(data, size);

    // The window refuses some paths (no readable frame); any rule that depends on the text
    // walks the same code.
    const PlaylistEntryCheck check = [](const std::string& path) { return path.size() % 3 != 0; };
    std::size_t messages = 0;
    const PlaylistMessageHandler tell = [&messages](const std::string& caption,
                                                    const std::string& text) {
        fuzzCheck(!caption.empty(), "a message without caption");
        messages += text.size() > 0;
    };
    PlaylistFileContents contents;
    fuzzCheck(readPlaylistFile(file.path(), check, tell, contents), "reading a regular file");
    fuzzCheck(contents.entries.size() <= static_cast<std::size_t>(MAX_PLAYLIST_FILE_ENTRIES),
              "more entries than a playlist file may give");
    fuzzCheck(contents.title.size() <= MAX_PLAYLIST_TITLE_LENGTH, "an over-long title");
    for (const std::string& entry : contents.entries)
        fuzzCheck(entry.size() >= 2 && entry.size() <= MAX_PLAYLIST_LINE_LENGTH,
                  "an entry of a length no line gives");

    // What was read and written comes back the same, less what cannot stand in a line.
    const PlaylistWriteResult written = writePlaylistFile(copy.path(), contents.entries);
    fuzzCheck(written.ok, "writing the playlist back");
    std::vector<std::string> storable;
    // The three-argument string keeps the NUL as a third character; built from a plain C string,
    // the set would stop before it.
    for (const std::string& entry : contents.entries)
        if (entry.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
            storable.push_back(entry);
    fuzzCheck(written.written == static_cast<int>(storable.size()), "entries written");
    PlaylistFileContents again;
    // The copy is read with no check and no handler, so every entry written should come back
    // unfiltered.
    fuzzCheck(readPlaylistFile(copy.path(), nullptr, nullptr, again), "reading the copy");
    fuzzCheck(again.entries == storable, "entries changed on the way through a file");

    (void)playlistSaveName(contents.title);
    (void)playlistWrittenText(written.written);
    // The state is seeded from the input size, so the draws repeat for the same input. Each draw
    // yields 15 bits, 0 to 32767.
    std::uint32_t state = static_cast<std::uint32_t>(size) * 2654435761u;
    const auto draw = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 16) & 0x7fff);
    };
    const int count = static_cast<int>(contents.entries.size());
    const int start = playlistStartIndex(contents.repeatMode.value_or(REPEAT_OFF), count, draw);
    // For an empty list any non-negative start passes; otherwise the start must fall inside the
    // list or equal 1023.
    fuzzCheck(start >= 0 && (count == 0 || start < count || start == 1023),
              "a start entry outside the list");
    return 0;
}
