/*
 * Joins the program's arguments into one path and classifies it by any known extension found
 * anywhere in it, so the window knows whether to open an audio file, a playlist or nothing.
 */
#include "ui/CommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarvik {

std::string joinArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += argument;
    }
    return line;
}

StartRequest parseStartRequest(const std::string& commandLine) {
    std::string lower = commandLine;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array<const char*, 4> audio = {".mp3", ".mp1", ".mp2", ".mpa"};
    StartRequest request;
    if (std::any_of(audio.begin(), audio.end(),
                    [&](const char* ext) { return lower.find(ext) != std::string::npos; }))
        request = {1, commandLine};
    // ".m3u" also finds ".m3u8".
    constexpr std::array<const char*, 3> lists = {".mpl", ".m3u", ".pls"};
    // Runs after the audio check and overwrites its result, so "a.mp3.m3u" becomes a playlist
    // (mode 2); with neither extension the request stays mode 0 with an empty path.
    if (std::any_of(lists.begin(), lists.end(),
                    [&](const char* ext) { return lower.find(ext) != std::string::npos; }))
        request = {2, commandLine};
    return request;
}

} // namespace tarvik
