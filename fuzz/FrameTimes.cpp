// Decodes fuzz inputs frame by frame and reports the slowest frames: whatever a file holds, no
// frame may cost more than a few milliseconds. A measurement for a release build, not a test.
//
//   fuzz_frame_times FILE_OR_FOLDER...   (decode inputs: 10 option bytes, then the file)

#include "decoder/PcmSinks.h"
#include "decoder/StreamDecoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

struct Slowest {
    double microseconds = 0;
    std::string file;
    std::uint32_t frame = 0;
};

void timeFile(const std::filesystem::path& path, std::vector<Slowest>& slowest,
              std::uint64_t& frames, double& totalMicroseconds) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (bytes.size() <= 10) return;
    // As the decode target reads it: the first ten bytes choose options, the rest is the file.
    const std::uint8_t* stream = bytes.data() + 10;
    const auto streamBytes = static_cast<std::uint32_t>(bytes.size() - 10);

    // A busy machine preempts the decoder now and then; the least of three passes is the
    // frame's own cost.
    std::vector<double> best;
    for (int pass = 0; pass < 3; ++pass) {
        // Every costly option at once: both channels, surround and a live equalizer.
        StreamDecoder decoder(stream, streamBytes);
        if (!decoder.ok()) return;
        std::atomic<float> gains[16];
        for (auto& g : gains)
            g.store(1.5f);
        DecodeOptions options;
        options.surround = true;
        options.equalizerGains = gains;
        DiscardSink sink;
        decoder.start(sink, options);
        for (std::size_t n = 0;; ++n) {
            const auto start = std::chrono::steady_clock::now();
            if (!decoder.decodeFrame()) break;
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count();
            if (n >= best.size())
                best.push_back(us);
            else
                best[n] = std::min(best[n], us);
        }
    }
    for (std::size_t n = 0; n < best.size(); ++n) {
        ++frames;
        totalMicroseconds += best[n];
        if (best[n] > slowest.back().microseconds) {
            slowest.back() = {best[n], path.filename().string(), static_cast<std::uint32_t>(n)};
            std::sort(slowest.begin(), slowest.end(), [](const Slowest& a, const Slowest& b) {
                return a.microseconds > b.microseconds;
            });
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Slowest> slowest(5);
    std::uint64_t frames = 0;
    double total = 0;
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) paths.push_back(entry.path());
        } else {
            paths.push_back(arg);
        }
        for (const auto& p : paths) {
            timeFile(p, slowest, frames, total);
            ++files;
        }
    }
    std::printf("%zu files, %llu frames, %.1f us per frame on average\nslowest frames:\n", files,
                static_cast<unsigned long long>(frames), frames ? total / double(frames) : 0.0);
    for (const Slowest& s : slowest)
        if (s.microseconds > 0)
            std::printf("  %8.1f us  frame %u of %s\n", s.microseconds, s.frame, s.file.c_str());
    return 0;
}
