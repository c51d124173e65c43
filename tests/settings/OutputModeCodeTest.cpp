/*
 * Checks the two-way mapping between the output-mode code kept in the settings file and the
 * engine's mode number, with -1 for any value that has no counterpart.
 */
#include "settings/PlayerSettings.h"

#include <gtest/gtest.h>

using namespace tarvik;

TEST(OutputModeCode, MapsEachStoredCodeToTheEngineModeAndBack) {
    const struct {
        int32_t code;
        int engineMode;
    } modes[] = {{1, 0}, {0, 1}, {3, 3}}; // stereo, mono, downmixed
    for (const auto& m : modes) {
        EXPECT_EQ(engineOutputMode(m.code), m.engineMode) << m.code;
        EXPECT_EQ(outputModeCode(m.engineMode), m.code) << m.engineMode;
    }
}

TEST(OutputModeCode, ValuesWithoutCounterpartMapToMinusOne) {
    // Engine mode 2 (second channel only) has no stored code.
    for (const int value : {-1, 2, 4, 7}) {
        EXPECT_EQ(engineOutputMode(value), -1) << value;
        EXPECT_EQ(outputModeCode(value), -1) << value;
    }
}
