#pragma once

#include <array>

namespace tarvik {

struct GenreEntry {
    const char* name; // a trailing '*' marks a genre outside the ID3 standard list
    int code;
};

// The order is the order the genre combo boxes list them in; dialogs rely on it.
extern const std::array<GenreEntry, 65> genreTable;

// The table name of a genre code, or nullptr when the table has no entry for it
// (61, and every code above 65, for instance).
const char* genreName(int code);

// Shown under every genre choice to explain the trailing '*'.
inline constexpr const char* NON_STANDARD_GENRE_NOTE = "*Non-standard ID3 genre.";

} // namespace tarvik
