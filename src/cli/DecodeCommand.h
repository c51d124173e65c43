#pragma once

#include <cstdio>
#include <string>

namespace tarvik {

// What the command line of tarvik-decode asks for.
struct DecodeCommand {
    std::string input;
    std::string output; // empty: decode and discard; "-": raw PCM to standard output
    int outputMode = 0; // 0 stereo, 1 mono, 3 downmix
    int preamp = 32768;
    bool equalizer = false;
    float equalizerLevels[16] = {};
    bool surround = false;
    bool info = false;
    bool play = false;
};

// false with a one-line reason on a usage error.
bool parseDecodeCommand(int argc, const char* const* argv, DecodeCommand& command,
                        std::string& error);

const char* decodeUsage();

// Exit status of a WAV decode that stopped at a change of sampling frequency: the file is
// complete and valid up to the frame before the change.
constexpr int EXIT_RATE_CHANGE = 3;

// Runs the command; messages go to `err`, each naming the file and the reason. Returns the
// process exit status: 0 on success, 1 on any failure (no output file is left behind then),
// EXIT_RATE_CHANGE as above.
int runDecodeCommand(const DecodeCommand& command, std::FILE* err, bool showProgress);

} // namespace tarvik
