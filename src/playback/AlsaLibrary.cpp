/*
 * Loads libasound at run time with dlopen and binds each entry point the ALSA device calls into an
 * AlsaLibrary table. load runs once, inside a function-local static in alsaLibrary, so the first
 * caller pays for loading and every later call gets the same table or the same error. The handle
 * is not kept or closed, so the library stays loaded.
 */
#include "playback/AlsaLibrary.h"

#include <dlfcn.h>

namespace tarvik {

namespace {

struct Loaded {
    AlsaLibrary library{};
    bool ok = false;
    std::string error;
};

// Casts the found address to the member's own pointer type; false when dlsym finds no such name.
template <typename F> bool bind(void* handle, const char* name, F& entry) {
    entry = reinterpret_cast<F>(::dlsym(handle, name));
    return entry != nullptr;
}

Loaded load() {
    Loaded l;
    void* h = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = ::dlerror();
        // dlerror may return null, and then a fixed text is used.
        l.error = why ? why : "libasound.so.2 cannot be loaded";
        return l;
    }
    AlsaLibrary& a = l.library;
    // The && chain stops at the first missing name, so the members after it stay null and ok is
    // false.
    l.ok = bind(h, "snd_lib_error_set_handler", a.lib_error_set_handler) &&
           bind(h, "snd_strerror", a.str_error) && bind(h, "snd_pcm_open", a.pcm_open) &&
           bind(h, "snd_pcm_set_params", a.pcm_set_params) &&
           bind(h, "snd_pcm_close", a.pcm_close) &&
           bind(h, "snd_pcm_hw_params_malloc", a.pcm_hw_params_malloc) &&
           bind(h, "snd_pcm_hw_params_free", a.pcm_hw_params_free) &&
           bind(h, "snd_pcm_hw_params_current", a.pcm_hw_params_current) &&
           bind(h, "snd_pcm_hw_params_can_pause", a.pcm_hw_params_can_pause) &&
           bind(h, "snd_pcm_state", a.pcm_state) && bind(h, "snd_pcm_recover", a.pcm_recover) &&
           bind(h, "snd_pcm_avail_delay", a.pcm_avail_delay) &&
           bind(h, "snd_pcm_avail_update", a.pcm_avail_update) &&
           bind(h, "snd_pcm_pause", a.pcm_pause) && bind(h, "snd_pcm_drop", a.pcm_drop) &&
           bind(h, "snd_pcm_prepare", a.pcm_prepare) && bind(h, "snd_pcm_start", a.pcm_start) &&
           bind(h, "snd_pcm_writei", a.pcm_writei);
    if (!l.ok) l.error = "libasound.so.2 lacks an entry point the player needs";
    return l;
}

} // namespace

const AlsaLibrary* alsaLibrary(std::string* errorText) {
    // Local static initialisation runs once even when several threads call at the same time.
    static const Loaded loaded = load();
    // errorText is written only on failure; on success it is left as it was.
    if (!loaded.ok && errorText) *errorText = loaded.error;
    return loaded.ok ? &loaded.library : nullptr;
}

} // namespace tarvik
