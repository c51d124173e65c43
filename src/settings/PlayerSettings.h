#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvik {

// The ten options kept in the settings file, in file order, with their defaults.
struct PlayerSettings {
    uint8_t dragDropPlaylists = 1;
    int32_t outputModeCode = 1; // 1 stereo, 0 mono, 3 downmixed
    uint8_t surroundEnabled = 1;
    uint8_t autoLoadEqualizer = 0;
    uint8_t autoStart = 1;
    uint8_t checkInstances = 1;
    int32_t preamp = 32768; // 0..65536, 32768 is unity
    uint8_t advancedBuffering = 0;
    uint8_t interBufferDelay = 0;
    int32_t threadPriority = 1; // -15..15

    bool operator==(const PlayerSettings&) const = default;
};

// The settings store the output mode as a code (1 stereo, 0 mono, 3 downmixed), the engine and
// the decoders number the same modes 0 stereo, 1 mono, 3 downmixed. Anything else has no
// counterpart and maps to -1.
struct OutputModeNumbers {
    int32_t code;
    int engineMode;
};

inline constexpr OutputModeNumbers outputModeNumbers[] = {{1, 0}, {0, 1}, {3, 3}};

inline constexpr int engineOutputMode(int32_t code) {
    for (const OutputModeNumbers& m : outputModeNumbers)
        if (m.code == code) return m.engineMode;
    return -1;
}

inline constexpr int32_t outputModeCode(int engineMode) {
    for (const OutputModeNumbers& m : outputModeNumbers)
        if (m.engineMode == engineMode) return m.code;
    return -1;
}

// Raw slider values of the sixteen equalizer bands, lowest frequencies first. Band i runs
// 0..(262144 >> i); its middle (131072 >> i) leaves the band unchanged.
using EqualizerLevels = std::array<int32_t, 16>;

inline constexpr EqualizerLevels neutralEqualizerLevels() {
    EqualizerLevels levels{};
    for (int i = 0; i < 16; ++i)
        levels[static_cast<std::size_t>(i)] = 131072 >> i;
    return levels;
}

} // namespace tarvik
