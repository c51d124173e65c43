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
