// The names module: readTrackNames behind the plain C interface of tags/TrackNamesInterface.h,
// for programs that load TagLib only when they want names.

#include "tags/TrackNames.h"
#include "tags/TrackNamesInterface.h"

#include <cstdlib>
#include <cstring>

namespace {

char* copyOf(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void
tarvik_free_track_names_v1(struct TarvikTrackNames* names) {
    if (!names) return;
    std::free(names->artist);
    std::free(names->title);
    std::free(names->album);
    *names = TarvikTrackNames{};
}

__attribute__((visibility("default"))) int
tarvik_read_track_names_v1(const char* path, struct TarvikTrackNames* names) {
    if (!path || !names) return 0;
    *names = TarvikTrackNames{};
    try {
        const std::optional<tarvik::TrackNames> read = tarvik::readTrackNames(path);
        if (!read) return 0;
        names->artist = copyOf(read->artist);
        names->title = copyOf(read->title);
        names->album = copyOf(read->album);
        names->artistLength = read->artist.size();
        names->titleLength = read->title.size();
        names->albumLength = read->album.size();
        names->source = read->source;
        if (names->artist && names->title && names->album) return 1;
    } catch (...) {
        // The tag library may run out of memory on a hostile tag; the caller only hears -1.
    }
    tarvik_free_track_names_v1(names);
    return -1;
}

} // extern "C"
