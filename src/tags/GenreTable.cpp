/*
 * Maps genre codes to the names shown for them. It holds a fixed table of 65 name-code pairs, kept
 * in the listing order the genre combo boxes use, and a lookup that walks that table by code. The
 * table is not ordered by code, so a lookup scans the entries instead of indexing by number.
 */
#include "tags/GenreTable.h"

namespace tarvik {

const std::array<GenreEntry, 65> genreTable = {{
    {"Acid", 34},         {"Alternative", 20},   {"Alternative Rock", 40},
    {"Ambient", 26},      {"Ballad*", 62},       {"Bass", 41},
    {"Beat Edit*", 55},   {"Blues", 0},          {"Bootleg*", 44},
    {"Choral*", 48},      {"Classic Rock", 1},   {"Classical", 32},
    {"Comedy*", 46},      {"Country", 2},        {"Dance", 3},
    {"Death Metal", 22},  {"Disco", 4},          {"Ethnic*", 50},
    {"Euro-Metal", 25},   {"Funk", 5},           {"Fusion", 30},
    {"Glam Rock*", 54},   {"Gangsta' Rap*", 58}, {"Game", 36},
    {"Gospel", 38},       {"Grunge", 6},         {"Hard Rock", 53},
    {"Hip-Hop", 7},       {"House", 35},         {"Industrial", 19},
    {"Instrumental", 33}, {"Jazz", 8},           {"Jazz+Funk", 29},
    {"Metal", 9},         {"New Age", 10},       {"Noise", 39},
    {"Oldies", 11},       {"Opra*", 45},         {"Other", 12},
    {"Piano*", 65},       {"Pop", 13},           {"Power Ballad*", 63},
    {"Pranks", 23},       {"R&B", 14},           {"Radio Edit*", 56},
    {"Rap", 15},          {"Rave*", 60},         {"Reggae", 16},
    {"Religious*", 51},   {"Remix*", 57},        {"Retro*", 43},
    {"Rock", 17},         {"Ska", 21},           {"Soft Rock*", 52},
    {"Soul", 42},         {"Sound Clip", 37},    {"Soundtrack", 24},
    {"Symphonic*", 59},   {"Techno", 18},        {"Test*", 47},
    {"Trance", 31},       {"Trip-Hop", 27},      {"Western*", 64},
    {"Vocal", 28},        {"Zydeco*", 49},
}};

// Linear scan that returns the name of the first entry with the code, or nullptr for a code no
// entry holds, such as 61 or any negative code.
const char* genreName(int code) {
    for (const GenreEntry& entry : genreTable)
        if (entry.code == code) return entry.name;
    return nullptr;
}

} // namespace tarvik
