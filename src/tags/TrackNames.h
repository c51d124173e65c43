#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// The artist and title a file names in an ID3v2 tag (versions 2.2 to 2.4, unsynchronised or
// with an extended header) or an APEv2 tag, as UTF-8. Read only: these tags are never written.
struct TrackNames {
    std::string artist;
    std::string title;
    std::string album;
    const char* source = ""; // "ID3v2" or "APEv2"
};

// The names from the file's ID3v2 tag when that tag has a title, else from its APEv2 tag when
// that has one; nothing when neither has a title, the file is not a regular file or cannot be
// read. The ID3v1 tag is not looked at here.
std::optional<TrackNames> readTrackNames(const std::string& path);

// The lines that show the names in a terminal: "Song Title: ...", "Artist: ..." (when known)
// and "Names From: ID3v2 tag" (or APEv2). Control characters become '?', so a tag cannot
// drive the terminal.
std::vector<std::string> formatTrackNameLines(const TrackNames& names);

} // namespace tarvik
