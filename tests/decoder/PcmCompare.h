/*
 * Shared helpers for the decoder tests. testDataPath joins a name onto the TARVIK_TEST_DATA
 * directory, and readPcmFile loads a reference file as 16-bit samples. comparePcm scores a decode
 * against such a reference, and decodeFile runs a StreamDecoder over a whole file into a
 * PcmBufferSink, gathering the counts the tests check.
 */
#pragma once

#include "decoder/PcmSinks.h"
#include "decoder/StreamDecoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using tarvik::DecodeOptions;
using tarvik::PcmBufferSink;
using tarvik::StreamDecoder;

// Accuracy of decoded PCM against a reference decoder's output, over the common length:
// PSNR = 10 log10(32767^2 / MSE) (99 dB when identical) and the largest sample difference.
struct PcmComparison {
    double psnr = 0;
    int maxDiff = 0;
    std::size_t compared = 0;
};

inline std::string testDataPath(const std::string& name) {
    return std::string(TARVIK_TEST_DATA) + "/" + name;
}

// Reads little-endian 16-bit samples, so the bytes FE FF give -2. A file that cannot be opened
// yields an empty vector, and a trailing odd byte is dropped.
inline std::vector<std::int16_t> readPcmFile(const std::string& path) {
    std::vector<std::int16_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    unsigned char b[2];
    while (std::fread(b, 1, 2, f) == 2)
        out.push_back(static_cast<std::int16_t>(b[0] | (b[1] << 8)));
    std::fclose(f);
    return out;
}

// Only the first min(ref, out) samples are compared; with none compared, MSE is 0 and the result
// reads as identical. As a worked value, an MSE of 1 gives about 90.3 dB.
inline PcmComparison comparePcm(const std::vector<std::int16_t>& ref,
                                const std::vector<std::int16_t>& out) {
    PcmComparison c;
    c.compared = std::min(ref.size(), out.size());
    double sum = 0;
    for (std::size_t i = 0; i < c.compared; ++i) {
        const int d = int(ref[i]) - int(out[i]);
        sum += double(d) * d;
        c.maxDiff = std::max(c.maxDiff, std::abs(d));
    }
    const double mse = c.compared ? sum / double(c.compared) : 0;
    c.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(32767.0 * 32767.0 / mse);
    return c;
}

// Decodes a whole file into memory with the given options.
struct DecodedFile {
    bool opened = false;
    int channels = 0;
    std::vector<std::int16_t> pcm;
    std::uint32_t frames = 0;
    std::uint32_t crcFailures = 0;
};

inline DecodedFile decodeFile(const std::string& path, DecodeOptions options = {}) {
    DecodedFile r;
    StreamDecoder dec(path.c_str());
    if (!dec.ok()) return r;
    r.opened = true;
    // The channel count is taken from the options before start, so the sink is sized for the
    // chosen output mode.
    r.channels = dec.outputChannels(options);
    PcmBufferSink sink(r.channels);
    dec.start(sink, options);
    while (dec.decodeFrame()) {
    }
    r.pcm = sink.samples();
    r.frames = dec.framesDecoded();
    r.crcFailures = dec.framesFailedCrc();
    return r;
}
