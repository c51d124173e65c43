#pragma once

// The plain C face of the names module (tarvik-names.so): the TagLib reader behind it brings
// its own C++ runtime, so nothing but C types and memory from malloc crosses this line, and no
// exception does.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// UTF-8 texts, each allocated by the module with a terminating NUL beyond its length (a tag's
// text may hold a NUL of its own); empty texts are "" (never null) once filled.
struct TarvikTrackNames {
    char* artist;
    char* title;
    char* album;
    size_t artistLength;
    size_t titleLength;
    size_t albumLength;
    const char* source; // "ID3v2" or "APEv2", static in the module
};

// 1: the file names itself and *names is filled (give it back to tarvik_free_track_names);
// 0: it does not, or cannot be read; -1: the module failed (out of memory). *names is left
// all null unless 1 is returned.
typedef int (*TarvikReadTrackNames)(const char* path, struct TarvikTrackNames* names);
typedef void (*TarvikFreeTrackNames)(struct TarvikTrackNames* names);

// The entry points' names carry the interface's version: a module of another version is
// refused by the loader instead of being called with the wrong layout.
#define TARVIK_READ_TRACK_NAMES "tarvik_read_track_names_v1"
#define TARVIK_FREE_TRACK_NAMES "tarvik_free_track_names_v1"

#ifdef __cplusplus
}
#endif
