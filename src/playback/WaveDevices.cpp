/*
 * Turns a TARVIK_AUDIO value into a backend: the kind comes before the first colon and the
 * argument after it. Values it cannot use give null, with `error` naming the accepted forms.
 */
#include "playback/WaveDevices.h"

#include <cmath>
#include <cstdlib>

namespace tarvik {

static const char* const ACCEPTED_FORMS = "alsa[:DEVICE], wav:PATH or null[:SPEED]";

std::unique_ptr<WaveDevice> createWaveDevice(const std::string& choice, std::string& error) {
    error.clear();
    const std::string::size_type colon = choice.find(':');
    const std::string kind = choice.substr(0, colon);
    const bool hasArgument = colon != std::string::npos;
    const std::string argument = hasArgument ? choice.substr(colon + 1) : std::string();

    // An empty value means ALSA's "default", and so does plain "alsa"; "alsa:" with nothing after
    // it is refused.
    if (choice.empty() || kind == "alsa") {
        if (hasArgument && argument.empty()) {
            error = "TARVIK_AUDIO \"" + choice + "\" names no ALSA device; use " + ACCEPTED_FORMS;
            return nullptr;
        }
        return std::make_unique<AlsaWaveDevice>(hasArgument ? argument : "default");
    }
    if (kind == "wav") {
        if (argument.empty()) {
            error = "TARVIK_AUDIO \"" + choice + "\" names no file; use " + ACCEPTED_FORMS;
            return nullptr;
        }
        return std::make_unique<WavFileWaveDevice>(argument);
    }
    if (kind == "null") {
        double speed = 1.0;
        if (hasArgument) {
            char* end = nullptr;
            speed = std::strtod(argument.c_str(), &end);
            // strtod must consume the whole argument, so "null:2x", zero, negative and infinite
            // speeds are refused.
            if (argument.empty() || *end != '\0' || !std::isfinite(speed) || speed <= 0) {
                error = "TARVIK_AUDIO \"" + choice + "\": SPEED must be a positive number; use " +
                        ACCEPTED_FORMS;
                return nullptr;
            }
        }
        return std::make_unique<NullWaveDevice>(speed);
    }
    error = "unknown audio device \"" + choice + "\" in TARVIK_AUDIO; use " + ACCEPTED_FORMS;
    return nullptr;
}

std::string waveDeviceSpecFromEnvironment() {
    const char* value = std::getenv("TARVIK_AUDIO");
    return value && *value ? std::string(value) : std::string("alsa:default");
}

} // namespace tarvik
