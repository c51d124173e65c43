#pragma once

#include "common/Files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Scratch files of the decoder tests, under the build tree.
inline std::string scratchPath(const std::string& name) {
    const std::string dir = std::string(TARVIK_BINARY_DIR) + "/test-scratch";
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dir + "/" + name;
}

// The file's bytes as the decoder tests handle them.
using Bytes = std::vector<unsigned char>;

// An ID3v2.3 tag of `payload` bytes (sync-safe size), filled by the caller's bytes.
inline std::vector<unsigned char> id3v2Tag(const std::vector<unsigned char>& payload) {
    const std::uint32_t n = static_cast<std::uint32_t>(payload.size());
    std::vector<unsigned char> t = {'I',
                                    'D',
                                    '3',
                                    3,
                                    0,
                                    0,
                                    static_cast<unsigned char>((n >> 21) & 0x7F),
                                    static_cast<unsigned char>((n >> 14) & 0x7F),
                                    static_cast<unsigned char>((n >> 7) & 0x7F),
                                    static_cast<unsigned char>(n & 0x7F)};
    t.insert(t.end(), payload.begin(), payload.end());
    return t;
}

// Runs a shell command; true when it exited with 0.
inline bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A stream made at test time by lame from a two-channel sox signal (`synth` arguments);
// empty when a tool failed.
inline std::string makeLameStream(const std::string& name, int rate, const std::string& lameArgs,
                                  const std::string& signal) {
    const std::string wav = scratchPath(name + ".wav");
    const std::string mp3 = scratchPath(name + ".mp3");
    const bool made = run("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 '" + wav + "' synth " +
                          signal + " 2>/dev/null") &&
                      run("lame --quiet " + lameArgs + " '" + wav + "' '" + mp3 + "'");
    return made ? mp3 : std::string();
}

// A stream made at test time from a sox signal by twolame (Layer II).
inline std::string makeLayerIIStream(const std::string& name, int rate, int kbps,
                                     const std::string& extraSox = "", double seconds = 3.0,
                                     const std::string& twolameArgs = "") {
    const std::string wav = scratchPath(name + ".wav");
    const std::string mp2 = scratchPath(name + ".mp2");
    run("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 '" + wav + "' synth " +
        std::to_string(seconds) + " sine 440 sine 660 " + extraSox + " gain -3 2>/dev/null");
    run("twolame --quiet " + twolameArgs + " -b " + std::to_string(kbps) + " '" + wav + "' '" +
        mp2 + "'");
    return mp2;
}
