#pragma once

#include <optional>
#include <string>

namespace tarvik {

// Per-user file-type registration the freedesktop way: a desktop entry that opens MPEG audio
// files and playlists with this program, a shared-mime-info package for the playlist type,
// the icon, and this program as the default for both types in mimeapps.list.

inline constexpr const char* DESKTOP_ENTRY_ID = "org.tarvik.Tarvik.desktop";
inline constexpr const char* AUDIO_MIME_TYPE = "audio/mpeg";
inline constexpr const char* PLAYLIST_MIME_TYPE = "audio/x-tarvik-playlist";

// The two folders registration writes into.
struct FileTypeFolders {
    std::string dataHome;   // applications/, mime/packages/, icons/hicolor/ below it
    std::string configHome; // holds mimeapps.list

    // $XDG_DATA_HOME and $XDG_CONFIG_HOME, or ~/.local/share and ~/.config.
    static FileTypeFolders fromEnvironment();

    std::string desktopEntryPath() const;
    std::string mimePackagePath() const;
    std::string iconPath() const;
    std::string mimeappsPath() const;
};

// Writes the desktop entry (running programPath), the playlist MIME package and the icon,
// makes this program the default for both types, then refreshes the MIME and desktop
// databases where their tools are installed. Registering again writes the same files.
// False (with the reason in errorText) when something could not be written; what was
// written before stays.
bool registerFileTypes(const FileTypeFolders& folders, const std::string& programPath,
                       std::string* errorText = nullptr);

// Removes exactly what registerFileTypes wrote: our three files, and our desktop entry from
// the defaults of our two types in mimeapps.list; every other line of that file stays as it
// was. Without an earlier registration it changes nothing and succeeds.
bool unregisterFileTypes(const FileTypeFolders& folders, std::string* errorText = nullptr);

// The absolute path of the running program, or "" when the system does not say.
std::string runningProgramPath();

// The desktop entry naming programPath in its Exec line (quoted and escaped as desktop
// entries require); nothing for a path a desktop entry cannot hold (not absolute, or with a
// control character such as a line break).
std::optional<std::string> desktopEntryText(const std::string& programPath);

// mimeapps.list text with our desktop entry first in the defaults of our two types, and
// with it taken out again. Lines that are not ours keep their bytes.
std::string mimeappsWithOurDefaults(const std::string& text);
std::string mimeappsWithoutOurDefaults(const std::string& text);

// What the user is told after registering or unregistering.
struct FileTypeMessage {
    const char* caption;
    const char* text;
};
FileTypeMessage fileTypeMessage(bool registering, bool succeeded);

} // namespace tarvik
