#pragma once

#include <cstddef>
#include <cstdint>

// The fuzzing entry points. The libFuzzer programs and the corpus replay test call the same
// functions, so an input that once broke a reader keeps being fed to exactly the code it broke.
// Each returns 0; a broken invariant (not only a crash) aborts with a message on stderr.

// The input as an MPEG audio file decoded from end to end; the first bytes choose the options.
int fuzzDecode(const std::uint8_t* data, std::size_t size);
// The input as a .mpl playlist file, read, written back and read again.
int fuzzPlaylist(const std::uint8_t* data, std::size_t size);
// The input as both the settings file and the equalizer preset file.
int fuzzSettings(const std::uint8_t* data, std::size_t size);
// The input as an audio file whose ID3v1 tag and first-frame information are read.
int fuzzTag(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
    const char* name;
    int (*run)(const std::uint8_t* data, std::size_t size);
};

inline constexpr FuzzTarget FUZZ_TARGETS[] = {
    {"decode", fuzzDecode},
    {"playlist", fuzzPlaylist},
    {"settings", fuzzSettings},
    {"tag", fuzzTag},
};
