#pragma once

#include <alsa/asoundlib.h>

#include <string>

namespace tarvik {

// The entry points of libasound that the ALSA device uses. The library is opened at the first
// use, not by the loader: a program that never plays (decoding to a file, showing a file's
// information) does not pay for loading and binding it at start-up.
struct AlsaLibrary {
    decltype(&snd_lib_error_set_handler) lib_error_set_handler;
    decltype(&snd_strerror) str_error;
    decltype(&snd_pcm_open) pcm_open;
    decltype(&snd_pcm_set_params) pcm_set_params;
    decltype(&snd_pcm_close) pcm_close;
    decltype(&snd_pcm_hw_params_malloc) pcm_hw_params_malloc;
    decltype(&snd_pcm_hw_params_free) pcm_hw_params_free;
    decltype(&snd_pcm_hw_params_current) pcm_hw_params_current;
    decltype(&snd_pcm_hw_params_can_pause) pcm_hw_params_can_pause;
    decltype(&snd_pcm_state) pcm_state;
    decltype(&snd_pcm_recover) pcm_recover;
    decltype(&snd_pcm_avail_delay) pcm_avail_delay;
    decltype(&snd_pcm_avail_update) pcm_avail_update;
    decltype(&snd_pcm_pause) pcm_pause;
    decltype(&snd_pcm_drop) pcm_drop;
    decltype(&snd_pcm_prepare) pcm_prepare;
    decltype(&snd_pcm_start) pcm_start;
    decltype(&snd_pcm_writei) pcm_writei;
};

// libasound's entry points, or null when the library cannot be loaded; then *errorText (when
// given) says why. Loaded once per process and never unloaded; safe from any thread.
const AlsaLibrary* alsaLibrary(std::string* errorText = nullptr);

} // namespace tarvik
