#include "tags/TrackNamesLibrary.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace tarvik {

namespace {

struct Loaded {
    std::optional<TrackNamesLibrary> library;
    std::string error;
};

// "/usr/bin" + "../lib/tarvik/x.so" -> "/usr/lib/tarvik/x.so", so a message names the file
// as a user would look for it.
std::string joined(std::string folder, const char* relative) {
    while (std::strncmp(relative, "../", 3) == 0 && folder.size() > 1) {
        folder.erase(folder.rfind('/') == 0 ? 1 : folder.rfind('/'));
        relative += 3;
    }
    return (folder.back() == '/' ? folder : folder + '/') + relative;
}

} // namespace

std::optional<TrackNames> TrackNamesLibrary::namesOf(const std::string& path) const {
    TarvikTrackNames found{};
    if (read(path.c_str(), &found) != 1) return std::nullopt;
    TrackNames names{{found.artist, found.artistLength},
                     {found.title, found.titleLength},
                     {found.album, found.albumLength},
                     std::strcmp(found.source, "APEv2") == 0 ? "APEv2" : "ID3v2"};
    free(&found);
    return names;
}

std::string trackNamesModulePath() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program(self, length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::size_t slash = program.rfind('/');
    // Never a path relative to the working folder: that would load whatever lies there.
    if (slash == std::string::npos) return {};
    return joined(program.substr(0, slash == 0 ? 1 : slash), TARVIK_NAMES_MODULE);
}

std::optional<TrackNamesLibrary> loadTrackNamesLibrary(const std::string& path,
                                                       std::string& errorText) {
    // Bound lazily, as the loader binds a program's own libraries: binding every entry point of
    // TagLib and the C++ runtime up front costs more than reading the tag itself.
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        errorText = why ? why : path + ": cannot be loaded";
        return std::nullopt;
    }
    TrackNamesLibrary library{
        reinterpret_cast<TarvikReadTrackNames>(::dlsym(handle, TARVIK_READ_TRACK_NAMES)),
        reinterpret_cast<TarvikFreeTrackNames>(::dlsym(handle, TARVIK_FREE_TRACK_NAMES))};
    if (!library.read || !library.free) {
        errorText = path + ": not a names module of this version (no " TARVIK_READ_TRACK_NAMES ")";
        ::dlclose(handle);
        return std::nullopt;
    }
    return library;
}

const TrackNamesLibrary* trackNamesLibrary(std::string* errorText) {
    static const Loaded loaded = [] {
        Loaded l;
        const std::string path = trackNamesModulePath();
        if (path.empty())
            l.error = std::string("the program's own folder is unknown (/proc/self/exe: ") +
                      std::strerror(errno) + ")";
        else
            l.library = loadTrackNamesLibrary(path, l.error);
        return l;
    }();
    if (!loaded.library && errorText) *errorText = loaded.error;
    return loaded.library ? &*loaded.library : nullptr;
}

} // namespace tarvik
