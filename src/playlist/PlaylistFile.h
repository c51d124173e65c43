#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarvik {

// The .mpl playlist file: one line per item, the first character saying what it is.
//   "!" note shown to the user   "#" comment   "$" playback mode   "@" list title
//   anything else: a path of an audio file (lines shorter than 2 characters are ignored)
// Lines end in CR LF when written; a bare LF is accepted when read.

// M3U (and M3U8, the same in UTF-8) and PLS lists from other players are read too, by their
// extension; entries there are resolved against the list's folder. Saving always writes .mpl.
enum class PlaylistFormat { Mpl, M3u, Pls };
// By the name's extension, in any letter case; anything not ".m3u", ".m3u8" or ".pls" is .mpl.
PlaylistFormat playlistFormatOf(const std::string& path);

inline constexpr int MAX_PLAYLIST_FILE_ENTRIES = 511;
// Imported lists hold whole paths of any length the system allows.
inline constexpr std::size_t MAX_IMPORTED_LINE_LENGTH = 4095;
inline constexpr std::size_t MAX_PLAYLIST_LINE_LENGTH = 511;
inline constexpr std::size_t MAX_PLAYLIST_TITLE_LENGTH = 255;

inline constexpr const char* PLAYLIST_NOTE_CAPTION = "Collection Note";
inline constexpr const char* PLAYLIST_SYNTAX_CAPTION = "Playlist Syntax Error.";
inline constexpr const char* PLAYLIST_INVALID_MODE_TEXT =
    "Invalid Playback Mode. Use '$Shuffle', '$List', or '$None'";
inline constexpr const char* OPEN_PLAYLIST_CAPTION = "Open Playlist Notification";
inline constexpr const char* SKIPPED_BAD_FILE_PREFIX = "Skipped bad file: ";
inline constexpr const char* UNKNOWN_PLAYLIST_TITLE = "Unknown";
// "Skipped 2 network addresses: only files on this computer are played."
inline constexpr const char* SKIPPED_URLS_PREFIX = "Skipped ";
inline constexpr const char* SKIPPED_URL_SUFFIX =
    " network address: only files on this computer are played.";
inline constexpr const char* SKIPPED_URLS_SUFFIX =
    " network addresses: only files on this computer are played.";

// The repeat modes a playlist file can choose; 1 (repeat the song) has no mode line.
inline constexpr int32_t REPEAT_OFF = 0;
inline constexpr int32_t REPEAT_PLAYLIST = 2;
inline constexpr int32_t REPEAT_SHUFFLE = 3;

struct PlaylistFileContents {
    // The valid paths: in a .mpl exactly as written; in an imported list resolved against the
    // list's folder when relative, and file URLs decoded to paths.
    std::vector<std::string> entries;
    std::string title = UNKNOWN_PLAYLIST_TITLE; // the last title line, at most 255 bytes
    std::optional<int32_t> repeatMode;          // the last mode line; none: keep the current mode
};

// Shows a message box to the user: caption and one line of text.
using PlaylistMessageHandler =
    std::function<void(const std::string& caption, const std::string& text)>;
// Says whether a path may join the list (the window checks for a readable MPEG first frame).
using PlaylistEntryCheck = std::function<bool(const std::string& path)>;

// Reads a playlist file in the format its name says (playlistFormatOf). In a .mpl, notes, mode
// syntax errors and skipped files are handed to showMessage one by one, in the order they stand in
// the file, while reading goes on. At most 511 entries are taken; reading stops there. Of a line
// longer than 511 characters only the first 511 count; the rest of it is dropped. An M3U or PLS
// list reports each skipped file the same way and all skipped network addresses together in one
// message at the end; lines there count up to 4095 characters. False when the file cannot be
// opened: the contents are then an empty list titled "Unknown" and no message is given. An empty
// entry check accepts every path.
bool readPlaylistFile(const std::string& path, const PlaylistEntryCheck& isValidEntry,
                      const PlaylistMessageHandler& showMessage, PlaylistFileContents& contents);

struct PlaylistWriteResult {
    bool ok = false; // false when the file could not be created or not all of it was written
    int written = 0; // entry lines that reached the file
};

// Writes "!Tarvik Playlist", "#Created by Tarvik" and one line per non-empty entry. An entry
// holding a line break or a NUL cannot be stored in a line and is left out (not counted).
PlaylistWriteResult writePlaylistFile(const std::string& path,
                                      const std::vector<std::string>& entries);

// The name a playlist is saved under: the chosen name with ".mpl" added, unless it already
// ends in ".mpl" (in any letter case).
std::string playlistSaveName(const std::string& chosenName);

// "Wrote N songs to the playlist." for the "Save Playlist" box.
std::string playlistWrittenText(int written);

// 0..32767 per call, as the shuffle of the player draws them. Copies draw from one shared
// sequence, so handing the object to a std::function (which copies it) does not make every
// call start the sequence afresh.
class ShuffleRandom {
  public:
    ShuffleRandom(); // started from the clock
    explicit ShuffleRandom(uint32_t start) : generator(std::make_shared<std::minstd_rand>(start)) {}
    int operator()() { return static_cast<int>((*generator)() & 0x7fff); }

  private:
    std::shared_ptr<std::minstd_rand> generator;
};

// A random entry for shuffle: numbers are drawn until one is at most count - 1 (so every
// entry is equally likely); 1023 when count - 1 is 1023 or more.
int drawShuffleIndex(int count, const std::function<int()>& draw);

// The entry to start a freshly opened list at: 0, or a random entry in shuffle mode.
int playlistStartIndex(int32_t repeatMode, int count, const std::function<int()>& draw);

} // namespace tarvik
