#pragma once

#include "common/Files.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

// Short streams of one format each, made at test time by lame (Layer III, no info frame, so
// every frame is audio) and twolame (Layer II), and files joined from them: what a stream
// that changes its format midway looks like. Each part carries its own tones, so a part
// decoded in the wrong place does not pass for another.

inline bool haveStreamTools() {
    return std::system("command -v sox >/dev/null && command -v lame >/dev/null && "
                       "command -v twolame >/dev/null") == 0;
}

// One folder per test process: CTest runs the tests of a program in parallel processes.
inline const std::string& joinedStreamsFolder() {
    static const std::string folder = [] {
        std::string pattern = std::string(TARVIK_BINARY_DIR) + "/joined-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        return std::string(made ? made : TARVIK_BINARY_DIR);
    }();
    return folder;
}

// The part named `name` (made on first use): mono, dual, stereo, joint (44.1 kHz Layer III in
// that channel mode), 48k, 32k (MPEG-1 Layer III), 22k (LSF Layer III), layer2 and layer2mono
// (44.1 kHz Layer II). About ten frames of Layer III, a dozen of Layer II.
inline std::string streamPart(const std::string& name) {
    struct Recipe {
        int rate;
        const char* encoder;
        int tone;
    };
    static const std::map<std::string, Recipe> recipes = {
        {"mono", {44100, "lame -t -m m -b 64", 330}},
        {"dual", {44100, "lame -t -m d -b 128", 440}},
        {"stereo", {44100, "lame -t -m s -b 128", 550}},
        {"joint", {44100, "lame -t -m j -b 128", 660}},
        {"48k", {48000, "lame -t -m j -b 128", 770}},
        {"32k", {32000, "lame -t -m j -b 96", 880}},
        {"22k", {22050, "lame -t -m j -b 64", 990}},
        {"layer2", {44100, "twolame -b 192", 1100}},
        {"layer2mono", {44100, "twolame -m m -b 96", 1210}},
    };
    static std::mutex making;
    std::lock_guard lock(making);
    const Recipe& r = recipes.at(name);
    const std::string base = joinedStreamsFolder() + "/" + name;
    const std::string stream = base + ".mpa";
    if (::access(stream.c_str(), F_OK) == 0) return stream;
    const std::string wav = base + ".wav";
    const std::string tones = std::to_string(r.tone) + " sine " + std::to_string(r.tone * 3 / 2);
    std::system(("sox -n -r " + std::to_string(r.rate) + " -c 2 -b 16 '" + wav +
                 "' synth 0.27 sine " + tones + " gain -3 2>/dev/null")
                    .c_str());
    std::system((std::string(r.encoder) + " --quiet '" + wav + "' '" + stream + "'").c_str());
    return stream;
}

// A file of the named parts one after another.
inline std::string joinedStream(const std::vector<std::string>& parts) {
    std::string name, bytes;
    for (const std::string& p : parts) {
        name += (name.empty() ? "" : "+") + p;
        bytes += readBytes(streamPart(p));
    }
    const std::string path = joinedStreamsFolder() + "/" + name + ".mpa";
    writeBytes(path, bytes);
    return path;
}
