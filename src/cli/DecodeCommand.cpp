/*
 * Implements the tarvik-decode command: parseDecodeCommand turns the arguments into a
 * DecodeCommand, and runDecodeCommand takes one of three paths, terminal playback, a printed
 * information report, or decoding frame by frame into a sink. The sink is a WAV or raw PCM file,
 * standard output, or a discard sink when no OUTPUT is given. The decode loop handles changes of
 * sampling frequency, optional progress on `err` and write failures. An output file this run
 * created, and that is still the same regular file, is removed after a write failure. Equalizer
 * levels become gains by the same formula for playback and decoding.
 */
#include "cli/DecodeCommand.h"

#include "cli/StreamInfo.h"
#include "cli/TerminalPlayer.h"
#include "common/FileDescriptor.h"
#include "decoder/PcmSinks.h"
#include "decoder/StreamDecoder.h"
#include "settings/PlayerSettings.h"
#include "tags/Id3v1Tag.h"
#include "tags/MpegFileInfo.h"
#include "tags/TrackNamesLibrary.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

// Accepts only a whole base-10 number with nothing after it, inside low..high; `value` is left
// untouched on failure. Example: "12x" fails at the trailing 'x', "70000" with 0..65536 fails the
// range check, and an overflow fails through errno.
bool parseInt(const char* text, long low, long high, int& value) {
    char* end = nullptr;
    // strtol sets errno only on error, so it is cleared first or an older error would reject a
    // good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

// Reads exactly 16 comma-separated numbers; trailing text, a missing value or a 17th value fails.
// Levels read before a failure stay in `levels`.
bool parseLevels(const char* text, float (&levels)[16]) {
    const char* p = text;
    for (int i = 0; i < 16; ++i) {
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(p, &end);
        // 2 << (17 - i) is 2^(18-i): band 0 may go up to 262144, band 15 up to 8.
        if (errno || end == p || v < 0 || v > double(2 << (17 - i))) return false;
        levels[i] = static_cast<float>(v);
        if (i < 15) {
            if (*end != ',') return false;
            p = end + 1;
        } else if (*end != '\0') {
            return false;
        }
    }
    return true;
}

// Only the tail of `s` is lowercased, so the suffix must be given in lowercase; "SONG.WAV" then
// matches ".wav".
bool endsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

// Whether the output would write over the input: the same file, whatever the names (links,
// "./", another path), or standard output redirected into it.
bool outputIsInput(const std::string& input, const std::string& output) {
    struct stat in {
    }, out{};
    // An input that cannot be examined gives false here, and an output that does not exist yet
    // fails stat, which also gives false.
    if (::stat(input.c_str(), &in) != 0) return false;
    // For "-" the open standard output is examined, which catches a shell redirection into the
    // input file.
    const int got = output == "-" ? ::fstat(STDOUT_FILENO, &out) : ::stat(output.c_str(), &out);
    return got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// The output file as a stream, and whether this run created it: only a file created here may
// be removed after a failure. Whatever was there before (a device, a FIFO, a link, a file)
// stays, with whatever was written to it.
std::FILE* openOutput(const std::string& path, bool& created) {
    // O_EXCL makes `created` true only when this call made the file; an existing path is opened
    // again with truncation only on EEXIST.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    created = bool(fd);
    if (!fd && errno == EEXIST)
        fd = FileDescriptor(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) return nullptr;
    std::FILE* file = ::fdopen(fd.get(), "wb");
    // On success the stream owns the descriptor, so the wrapper gives it up; on failure the
    // wrapper keeps it.
    if (file) fd.release();
    return file;
}

// Removes the output after a failure when it is still the regular file this run created.
void removeCreatedOutput(const std::string& path, const struct stat& createdFile) {
    struct stat now {};
    // lstat does not follow a link placed at the path; removal needs a regular file with the same
    // device and inode recorded after creation.
    if (::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
        now.st_dev == createdFile.st_dev && now.st_ino == createdFile.st_ino)
        std::remove(path.c_str());
}

} // namespace

const char* decodeUsage() {
    return "usage: tarvik-decode [options] INPUT [OUTPUT]\n"
           "  OUTPUT   NAME.wav (RIFF WAVE), any other name (raw s16le PCM), - (raw PCM to\n"
           "           standard output); without OUTPUT the stream is decoded and discarded\n"
           "  --mode stereo|mono|downmix   output channels (default stereo)\n"
           "  --preamp N                   pre-amplification 0..65536 (default 32768)\n"
           "  --eq L0,...,L15              equalizer levels, band i from 0 to 2^(18-i)\n"
           "                               (2^(17-i) is neutral); Layer III only\n"
           "  --surround                   digital surround enhancement; Layer III only\n"
           "  --info                       print the stream's information and play time\n"
           "  --play                       play through the sound device (TARVIK_AUDIO): space\n"
           "                               pauses, left/right seek 10 s, q quits\n"
           "A stream whose sampling frequency changes goes on at the new rate in raw output\n"
           "(with a warning); a WAV file holds one rate, so it ends before the first frame at\n"
           "another rate and the exit status is 3.\n";
}

// Options and up to two positional arguments may come in any order; a repeated option keeps its
// last value. Help returns false with an empty error, which tells it apart from a usage error.
bool parseDecodeCommand(int argc, const char* const* argv, DecodeCommand& c, std::string& error) {
    std::string positional[2];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing `i`, so the loop skips the value.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--mode") {
            const char* v = value("--mode");
            if (!v) return false;
            const std::string m = v;
            // Only codes 0, 1 and 3 are produced here.
            if (m == "stereo")
                c.outputMode = 0;
            else if (m == "mono")
                c.outputMode = 1;
            else if (m == "downmix")
                c.outputMode = 3;
            else {
                error = "--mode must be stereo, mono or downmix, not '" + m + "'";
                return false;
            }
        } else if (a == "--preamp") {
            const char* v = value("--preamp");
            if (!v) return false;
            if (!parseInt(v, 0, 65536, c.preamp)) {
                error =
                    std::string("--preamp must be a whole number from 0 to 65536, not '") + v + "'";
                return false;
            }
        } else if (a == "--eq") {
            const char* v = value("--eq");
            if (!v) return false;
            if (!parseLevels(v, c.equalizerLevels)) {
                error = std::string("--eq needs 16 comma-separated levels, band i from 0 to "
                                    "2^(18-i), not '") +
                        v + "'";
                return false;
            }
            c.equalizer = true;
        } else if (a == "--surround") {
            c.surround = true;
        } else if (a == "--info") {
            c.info = true;
        } else if (a == "--play") {
            c.play = true;
        } else if (a == "-h" || a == "--help") {
            error.clear();
            return false;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            error = "unknown option '" + a + "'";
            return false;
        } else {
            if (count == 2) {
                error = "too many arguments: '" + a + "'";
                return false;
            }
            positional[count++] = a;
        }
    }
    if (count == 0) {
        error = "no INPUT file given";
        return false;
    }
    c.input = positional[0];
    c.output = count > 1 ? positional[1] : std::string();
    return true;
}

int runDecodeCommand(const DecodeCommand& c, std::FILE* err, bool showProgress) {
    const char* input = c.input.c_str();
    if (c.play) {
        if (!c.output.empty()) {
            std::fprintf(err, "tarvik-decode: --play takes no OUTPUT ('%s')\n", c.output.c_str());
            return 1;
        }
        PlayOptions play;
        play.outputModeCode = outputModeCode(c.outputMode);
        play.preamp = c.preamp;
        play.surround = c.surround;
        play.equalizerSet = c.equalizer;
        for (int i = 0; i < 16; ++i) {
            // k is 2^(17-i), the neutral level, and the gain is (2k - level) / k: level k gives
            // 1.0, level 0 gives 2.0, level 2k gives 0.0. Band 0 at level 65536 gives 1.5.
            const float k = static_cast<float>(131072 >> i);
            play.equalizerGains[i] = (2.0f * k - c.equalizerLevels[i]) / k;
        }
        play.err = err;
        // Without a sound device the sound goes to a file in the temporary folder, not into
        // whatever folder the command was started from.
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        play.fallbackWav = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvik-played.wav";
        return runTerminalPlayer(c.input, play);
    }
    // Checked before openOutput, which would truncate the input file.
    if (!c.output.empty() && outputIsInput(c.input, c.output)) {
        std::fprintf(err, "tarvik-decode: %s: the output is the input file; nothing was written\n",
                     c.output == "-" ? "standard output" : c.output.c_str());
        return 1;
    }
    // Opened before the --info branch, so --info on a file with no usable stream also exits with
    // 1.
    StreamDecoder decoder(input);
    if (!decoder.ok()) {
        std::fprintf(err, "tarvik-decode: %s: %s\n", input,
                     openFailureText(decoder.openResult(), decoder.openErrno()).c_str());
        return 1;
    }

    if (c.info) {
        MpegFileInfo info;
        info.open(input);
        // Without the names module everything else is still shown; the one line on standard
        // error says what is missing, so a broken installation does not pass unnoticed.
        std::string whyNoNames;
        std::optional<TrackNames> names;
        if (const TrackNamesLibrary* library = trackNamesLibrary(&whyNoNames))
            names = library->namesOf(c.input);
        else
            std::fprintf(err, "tarvik-decode: ID3v2 and APEv2 names not shown: %s\n",
                         whyNoNames.c_str());
        // A failed write to standard output is reported by main, which flushes it last.
        std::printf("File:       %s\n%s%s", input, streamInfoText(info).c_str(),
                    tagInfoText(Id3v1Tag(input), names).c_str());
        return 0;
    }

    // The decoder is given a pointer to this array, which stays alive until the function returns;
    // without --eq every gain is 1.0.
    std::atomic<float> gains[16];
    for (int i = 0; i < 16; ++i) {
        const float k = static_cast<float>(131072 >> i);
        gains[i].store(c.equalizer ? (2.0f * k - c.equalizerLevels[i]) / k : 1.0f,
                       std::memory_order_relaxed);
    }
    DecodeOptions options;
    options.outputMode = c.outputMode;
    options.preamp = c.preamp;
    options.surround = c.surround;
    options.equalizerGains = gains;
    // Channel count and rate come from the first frame and fix the sink's format for the whole
    // run.
    const int channels = decoder.outputChannels(options);
    const std::uint32_t rate = decoder.firstHeader().sampleRate();

    // Standard output and names not ending in .wav, in any case, get raw PCM.
    const bool toWav = !c.output.empty() && c.output != "-" && endsWith(c.output, ".wav");
    std::FILE* file = nullptr;
    bool toStdout = false;
    bool created = false;
    struct stat createdFile {};
    std::unique_ptr<PcmFileSink> fileSink;
    DiscardSink discard;
    AudioOutput* sink = &discard;
    if (c.output == "-") {
        toStdout = true;
        file = stdout;
    } else if (!c.output.empty()) {
        file = openOutput(c.output, created);
        if (!file) {
            std::fprintf(err, "tarvik-decode: %s: %s\n", c.output.c_str(), std::strerror(errno));
            return 1;
        }
        // The recorded device and inode let removeCreatedOutput recognize the file later; if fstat
        // fails, `created` is cleared so nothing will be removed.
        if (created && ::fstat(fileno(file), &createdFile) != 0) created = false;
    }
    // Without a file the discard sink still drives the whole decode, so checksum failures are
    // counted and reported.
    if (file) {
        fileSink = std::make_unique<PcmFileSink>(file, channels, rate, toWav);
        sink = fileSink.get();
    }

    decoder.start(*sink, options);
    const std::uint32_t total = decoder.stream().frameCount();
    const auto started = std::chrono::steady_clock::now();
    auto lastShown = started;
    bool progressShown = false;
    std::uint32_t n = 0;
    bool stoppedAtRateChange = false;
    int laterRateChanges = 0;
    std::uint32_t lastRate = rate;
    for (;;) {
        // A false return ends the loop unless it was caused by a change of sampling frequency.
        if (!decoder.decodeFrame()) {
            if (!decoder.rateChanged()) break;
            const std::uint32_t newRate = decoder.outputHeader().sampleRate();
            const MpegStream& s = decoder.stream();
            // Named as a player counts frames (the first is frame 1) and where a hex viewer
            // finds it.
            const std::string where =
                "frame " + std::to_string(s.frameIndex() + 1) + " (byte " +
                std::to_string(s.framePosition()) + ") changes the sampling frequency from " +
                std::to_string(lastRate) + " Hz to " + std::to_string(newRate) + " Hz";
            lastRate = newRate;
            // Clears the progress line so the message starts at the beginning of the line.
            if (progressShown) std::fprintf(err, "\r\033[K");
            if (toWav) {
                std::fprintf(err,
                             "tarvik-decode: %s: %s; a WAV file holds one rate, so %s ends "
                             "before that frame\n",
                             input, where.c_str(), c.output.c_str());
                // The WAV file keeps every frame before the change, and the run exits with
                // EXIT_RATE_CHANGE.
                stoppedAtRateChange = true;
                break;
            }
            // Counted only when writing a file; the first change is reported here and the rest are
            // summed up after the loop.
            if (file && laterRateChanges++ == 0)
                std::fprintf(err, "tarvik-decode: %s: %s; the raw output goes on at the new rate\n",
                             input, where.c_str());
            // Raw PCM keeps its channel layout; only the rate of what follows differs.
            decoder.start(*sink, decoder.decodeOptions(), channels);
            continue;
        }
        // Checked every 32 decoded frames, shown only after the first second and at most every 200
        // ms. The frame count is an estimate, so the percentage is capped at 100, and a count of 0
        // shows 0%.
        if (showProgress && (++n & 31) == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - started > std::chrono::seconds(1) &&
                now - lastShown > std::chrono::milliseconds(200)) {
                const std::uint32_t percent =
                    total ? std::min<std::uint32_t>(100, n * 100 / total) : 0;
                std::fprintf(err, "\rtarvik-decode: %s: %3u%% (frame %u of about %u)", input,
                             percent, n, total);
                std::fflush(err);
                lastShown = now;
                progressShown = true;
            }
        }
        // Stops at the first write failure instead of decoding the rest for nothing.
        if (fileSink && fileSink->failed()) break;
    }
    if (progressShown) std::fprintf(err, "\r\033[K");

    bool ok = true;
    if (fileSink) {
        ok = fileSink->finish();
        // Standard output is left open; fclose is checked because buffered data can fail to write
        // only there.
        if (!toStdout && std::fclose(file) != 0) ok = false;
    }
    if (!ok) {
        const std::string name = toStdout ? std::string("standard output") : c.output;
        std::fprintf(err, "tarvik-decode: %s: could not write the decoded audio\n", name.c_str());
        if (created) removeCreatedOutput(c.output, createdFile);
        return 1;
    }
    // The first change was reported in the loop: three changes print "2 more times".
    if (file && laterRateChanges > 1)
        std::fprintf(err, "tarvik-decode: %s: the sampling frequency changes %d more time%s\n",
                     input, laterRateChanges - 1, laterRateChanges > 2 ? "s" : "");
    if (decoder.framesFailedCrc() > 0)
        std::fprintf(err, "tarvik-decode: %s: %u frames with a wrong checksum were silenced\n",
                     input, decoder.framesFailedCrc());
    return stoppedAtRateChange ? EXIT_RATE_CHANGE : 0;
}

} // namespace tarvik
