#pragma once

#include <string>
#include <vector>

namespace tarvik {

// What the window opens at start: 0 nothing, 1 an audio file, 2 a playlist file. The start
// mode also arms the automatic exit at the end of what was opened.
struct StartRequest {
    int startMode = 0;
    std::string startFile;
};

// The arguments joined with single blanks: the whole command line is one path, so a file
// name with blanks arrives whole however the desktop split it.
std::string joinArguments(const std::vector<std::string>& arguments);

// Searches a lower-case copy of the command line: an audio file when it contains ".mp3"
// (".mp1", ".mp2" and ".mpa" count the same), a playlist when it contains ".mpl" (".m3u",
// ".m3u8" and ".pls" count the same; a playlist wins when both occur). The path is the command line
// itself, letter case kept.
StartRequest parseStartRequest(const std::string& commandLine);

} // namespace tarvik
