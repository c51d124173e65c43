#include "decoder/layer3/LayerIIIDecoder.h"

#include <cstring>

#include "decoder/AudioOutput.h"
#include "decoder/layer3/Huffman.h"
#include "decoder/layer3/LayerIIIHybrid.h"
#include "decoder/layer3/LayerIIIScaleFactors.h"
#include "decoder/layer3/LayerIIIStereo.h"
#include "decoder/layer3/Requantise.h"
#include "decoder/layer3/ScaleFactorBands.h"
#include "decoder/stream/FrameBits.h"
#include "decoder/stream/FrameHeader.h"
#include "decoder/synthesis/SynthesisFilter.h"

namespace tarvik {

namespace {

// Counts what readSideInfo takes from the frame, so the frame reader can be put on the main
// data even when the side information stops early.
struct CountingReader {
    FrameBits& body;
    std::uint32_t bits = 0;
    std::uint32_t getBits(std::uint32_t n) {
        bits += n;
        return body.getBits(n);
    }
};

} // namespace

LayerIIIDecoder::LayerIIIDecoder(FrameBits& body, FrameHeader& header,
                                 SynthesisFilter* synthesisLeft, SynthesisFilter* synthesisRight,
                                 AudioOutput& output, int stereoMode, bool surround,
                                 const std::atomic<float>* eqGains)
    : body(body), header(header), synthesisLeft(synthesisLeft), synthesisRight(synthesisRight),
      output(output), stereoMode(stereoMode), surround(surround), eqGains(eqGains) {
    granules = header.version == 1 ? 2 : 1;
    const std::int32_t fi =
        header.frequencyIndex >= 0 && header.frequencyIndex < 3 ? header.frequencyIndex : 0;
    sfreqIndex = header.version == 1 ? fi + 3 : header.mpeg25 ? fi + 6 : fi;
    std::memset(overlap, 0, sizeof overlap);
    followChannelMode();
    std::memset(is, 0, sizeof is);
    std::memset(xr, 0, sizeof xr);
    std::memset(lr, 0, sizeof lr);
    std::memset(hybridBuffer, 0, sizeof hybridBuffer);
}

void LayerIIIDecoder::followChannelMode() {
    const std::uint32_t before = channels;
    channels = header.mode == 3 ? 1 : 2;
    // Channels synthesised, the first of them into the left filter: stereo both, mono and the
    // downmix (already averaged into channel 0) the first, mode 2 the second. A single-channel
    // frame into two output channels is synthesised once per filter.
    firstChannel = channels == 2 && stereoMode == 2 ? 1 : 0;
    lastChannel = channels == 2 && stereoMode == 0 && synthesisRight ? 1 : firstChannel;
    // The second channel goes on from where the single one left off, as its filter did.
    if (before == 1 && channels == 2) {
        std::memcpy(overlap[1], overlap[0], sizeof overlap[0]);
        overlapRows[1] = overlapRows[0];
    }
}

void LayerIIIDecoder::reset() {
    bytesReceived = 0;
    std::memset(overlap, 0, sizeof overlap);
    reservoir = BitReservoir();
}

void LayerIIIDecoder::decodeFrame() {
    // Version and frequency are fixed for the life of a decoder; the channel count may change.
    if ((header.mode == 3 ? 1u : 2u) != channels) followChannelMode();
    const bool mpeg1 = granules == 2;
    std::int32_t n = header.mainDataLength;
    // A negative or oversized length can only come from a corrupt header; never trust it.
    if (n < 0) n = 0;
    if (n > static_cast<std::int32_t>(FRAME_BUFFER_BYTES))
        n = static_cast<std::int32_t>(FRAME_BUFFER_BYTES);

    CountingReader reader{body};
    const bool sideInfoValid = readSideInfo(reader, sideInfo, mpeg1, channels);
    // The side information has a fixed length; skip what a reserved block type left unread.
    const std::uint32_t sideBits = sideInfoBytes(mpeg1, channels) * 8;
    while (reader.bits < sideBits) {
        const std::uint32_t step = sideBits - reader.bits < 16 ? sideBits - reader.bits : 16;
        reader.getBits(step);
    }

    std::int32_t i = 0;
    if ((body.bitsUsed & 7) == 0) {
        // Byte-aligned main data that lies wholly inside the frame buffer is copied in one go;
        // the reader then stands where n reads of 8 bits would have left it.
        const std::uint32_t first = body.readWord * 4 + body.bitsUsed / 8;
        const std::uint32_t last = first + static_cast<std::uint32_t>(n);
        if (last <= FRAME_BUFFER_WORDS * 4) {
            std::uint8_t bytes[FRAME_BUFFER_WORDS * 4];
            for (std::uint32_t w = first / 4; w < (last + 3) / 4; ++w) {
                const std::uint32_t v = body.words[w];
                bytes[4 * w] = static_cast<std::uint8_t>(v >> 24);
                bytes[4 * w + 1] = static_cast<std::uint8_t>(v >> 16);
                bytes[4 * w + 2] = static_cast<std::uint8_t>(v >> 8);
                bytes[4 * w + 3] = static_cast<std::uint8_t>(v);
            }
            reservoir.putBytes(bytes + first, n);
            body.readWord = last / 4;
            body.bitsUsed = (last % 4) * 8;
            i = n;
        }
    }
    for (; i < n; ++i)
        reservoir.putByte(body.getBits(8));

    std::int32_t consumed =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(reservoir.totalBits) >> 3);
    if (reservoir.totalBits & 7) {
        reservoir.getBits(8 - (reservoir.totalBits & 7));
        consumed += 1;
    }
    const std::int32_t skip =
        bytesReceived - static_cast<std::int32_t>(sideInfo.main_data_begin) - consumed;
    bytesReceived += n;
    if (skip < 0) return;
    if (consumed > BitReservoir::SIZE) {
        bytesReceived -= BitReservoir::SIZE;
        reservoir.rewindBytes(BitReservoir::SIZE);
    }
    reservoir.skipBits(8 * skip);

    for (std::uint32_t gr = 0; gr < granules; ++gr)
        decodeGranule(gr, !sideInfoValid);

    output.writeFrame();
    if (frameCount < 129) ++frameCount;
}

void LayerIIIDecoder::decodeGranule(std::uint32_t gr, bool silent) {
    const std::int32_t* bands = scaleFactorBands[sfreqIndex];
    const bool mpeg1 = granules == 2;
    const std::int32_t limitBits = bytesReceived * 8;

    // Lines from here on are zero in both channels of lr (the stereo stages mix lines only
    // with the same line of the other channel).
    int lrLines = 0;
    if (silent) {
        // A reserved block type left the side information unusable: the granule is played
        // as silence, with the previous granule's tail still overlapped in.
        std::memset(lr, 0, sizeof lr);
    } else {
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            GranuleInfo& gi = sideInfo.granule[gr][ch];
            part2Start = reservoir.totalBits;
            if (mpeg1)
                readScaleFactors(reservoir, gi, sideInfo.scfsi[ch], gr, scaleFactors[ch]);
            else
                readScaleFactorsLsf(reservoir, gi, ch == 1 && (header.modeExtension & 1),
                                    scaleFactors[ch]);
            const int nonZero = decodeHuffman(reservoir, gi, bands, part2Start, limitBits, is);
            requantise(is, xr[ch], gi, scaleFactors[ch], bands, nonZero);
            if (nonZero > lrLines) lrLines = nonZero;
        }
        const StereoFrame f{channels, header.mode, header.modeExtension, mpeg1, bands};
        processStereo(f, sideInfo.granule[gr][0], sideInfo.granule[gr][1], scaleFactors[1], xr, lr);
        if (stereoMode == 3 && channels == 2) downmix(lr);
    }

    if (surround) applySurround(lr);

    for (std::uint32_t ch = firstChannel; ch <= lastChannel; ++ch)
        hybridStages(ch, sideInfo.granule[gr][ch], lrLines, hybridBuffer[ch - firstChannel]);
    // Both channels through the filters together, so that they share the window loads.
    if (lastChannel > firstChannel)
        SynthesisFilter::runSlotsPair(*synthesisLeft, *synthesisRight, &hybridBuffer[0][0][0],
                                      &hybridBuffer[1][0][0], 18, 18, output);
    else if (channels == 1 && synthesisLeft && synthesisRight)
        // A single-channel frame into two-channel output feeds both filters.
        SynthesisFilter::runSlotsPair(*synthesisLeft, *synthesisRight, &hybridBuffer[0][0][0],
                                      &hybridBuffer[0][0][0], 18, 18, output);
    else if (synthesisLeft)
        synthesisLeft->runSlots(&hybridBuffer[0][0][0], 18, 18, output);
}

void LayerIIIDecoder::hybridStages(std::uint32_t ch, const GranuleInfo& gi, int lrLines,
                                   float (&subbands)[32][18]) {
    const std::int32_t* bands = scaleFactorBands[sfreqIndex];
    reorder(lr[ch], subbands, gi, bands, lrLines);
    antialias(subbands, gi);
    overlapRows[ch] = hybridSynthesis(subbands, overlap[ch], gi,
                                      nonZeroSubbands(lrLines, gi, bands), overlapRows[ch]);
    if (frameCount > 128 && eqGains) {
        for (int sb = 0; sb < 16; ++sb) {
            // One read per band and granule; a neutral band (x 1.0 changes nothing) is skipped.
            const float g = eqGains[sb].load(std::memory_order_relaxed);
            if (g == 1.0f) continue;
            for (int t = 0; t < 18; ++t)
                subbands[sb][t] *= g;
        }
    }
}

} // namespace tarvik
