#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarvik {

// What `tarvik-decode --play` is given besides the file.
struct PlayOptions {
    int outputModeCode = 1; // as the settings store it: 1 stereo, 0 mono, 3 downmixed
    std::int32_t preamp = 32768;
    bool surround = false;
    bool equalizerSet = false;
    std::array<float, 16> equalizerGains{}; // used when equalizerSet
    // TARVIK_AUDIO form; empty means the environment's choice.
    std::string device;
    // Where the sound goes when the chosen ALSA device cannot be opened.
    std::string fallbackWav = "tarvik-played.wav";
    // Keys are read from here when it is a terminal; otherwise playback runs to the end.
    int inputFd = 0;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// Plays a file through the engine: prints the engine's status texts and the position, takes
// space (pause/resume), left/right (seek 10 s) and q (stop and quit) from a terminal. Returns
// the process exit status: 0 after the end or q, 1 when the file cannot be played or the
// sound device failed while playing, 2 for a bad TARVIK_AUDIO value.
int runTerminalPlayer(const std::string& path, const PlayOptions& options);

} // namespace tarvik
