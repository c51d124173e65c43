#pragma once

#include <string>

// Twenty 404-byte Layer II frames whose headers all carry the reserved sampling frequency: a
// stream that recurs like frames but cannot be played ("Sample frequency not supported.").
inline std::string reservedFrequencyFrames() {
    std::string bytes;
    for (int i = 0; i < 20; ++i) {
        bytes += std::string("\xFF\xFD\x9C\x00", 4); // frequency index 3
        bytes += std::string(400, '\x55');
    }
    return bytes;
}
