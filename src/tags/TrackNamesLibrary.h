#pragma once

#include "tags/TrackNames.h"
#include "tags/TrackNamesInterface.h"

#include <optional>
#include <string>

namespace tarvik {

// The names reader as a module loaded at first use (tarvik-names.so, in the package's private
// library folder): TagLib and the C++ runtime it needs are mapped and bound only by a run that
// shows names, never by plain decoding.
struct TrackNamesLibrary {
    TarvikReadTrackNames read;
    TarvikFreeTrackNames free;

    // As readTrackNames: the names, or nothing when the file has none, cannot be read or the
    // module fails.
    std::optional<TrackNames> namesOf(const std::string& path) const;
};

// Where the module is looked for: its place relative to the running program, the same in the
// build tree as in the installed layout, so a moved or relocated installation still finds it.
// Empty when the program's own path cannot be read.
std::string trackNamesModulePath();

// The module at `path`; nothing when it cannot be loaded or lacks the entry points, and then
// errorText says why (the loader's own words, naming the file).
std::optional<TrackNamesLibrary> loadTrackNamesLibrary(const std::string& path,
                                                       std::string& errorText);

// The module at trackNamesModulePath(), or null when it cannot be loaded; then *errorText (when
// given) says why. Loaded once per process and never unloaded; safe from any thread.
const TrackNamesLibrary* trackNamesLibrary(std::string* errorText = nullptr);

} // namespace tarvik
