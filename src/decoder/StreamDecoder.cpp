#include "decoder/StreamDecoder.h"

#include "decoder/layer12/LayerIDecoder.h"
#include "decoder/layer12/LayerIIDecoder.h"

#include <algorithm>

#include "decoder/layer3/LayerIIIDecoder.h"

namespace tarvik {

namespace {

// The two subband layers side by side: StreamDecoder::decodeSubbandFrame runs either through
// the same steps.
struct SubbandLayer {
    void (*readAllocation)(FrameBits&, const FrameHeader&, SubbandFields&, Crc16*);
    void (*readScaleFactors)(FrameBits&, SubbandFields&);
    void (*decodeSamples)(const SubbandFields&, FrameBits&, int, SynthesisFilter*, SynthesisFilter*,
                          AudioOutput&);
};

const SubbandLayer SUBBAND_LAYERS[2] = {
    {[](FrameBits& b, const FrameHeader&, SubbandFields& f, Crc16* crc) {
         readLayerIAllocation(b, f, crc);
     },
     readLayerIScaleFactors, decodeLayerISamples},
    {readLayerIIAllocation, readLayerIIScaleFactors, decodeLayerIISamples},
};

} // namespace

StreamDecoder::StreamDecoder(const char* path) : streamFile(path) {
    readFirstFrame();
}

StreamDecoder::StreamDecoder(const std::uint8_t* data, std::uint32_t size)
    : streamFile(data, size) {
    readFirstFrame();
}

void StreamDecoder::readFirstFrame() {
    if (!streamFile.isOpen()) {
        openStatus = OpenResult::CannotOpen;
        return;
    }
    if (const FrameResult r = streamFile.readFrame(frameHeader, crc); r != FrameResult::Ok) {
        openStatus = r == FrameResult::UnsupportedFrequency ? OpenResult::UnsupportedFrequency
                                                            : OpenResult::NoFrame;
        return;
    }
    frameLoaded = true;
    first.decode(frameHeader.headerWord, frameHeader.freeFormatLength);
    format = first;
}

StreamDecoder::~StreamDecoder() = default;

int StreamDecoder::stereoModeFor(const DecodeOptions& o) const {
    // A single-channel start plays two-channel frames through their first channel unless the
    // output mode asks for the second or the downmix.
    return format.mode == 3 && o.outputMode == 0 ? 1 : o.outputMode;
}

int StreamDecoder::outputChannels(const DecodeOptions& o) const {
    return format.mode == 3 || o.outputMode != 0 ? 1 : 2;
}

void StreamDecoder::buildFilters() {
    const float gain = static_cast<float>(std::clamp<std::int32_t>(options.preamp, 0, 65536));
    synthesisLeft = std::make_unique<SynthesisFilter>(0, gain);
    if (channels == 2)
        synthesisRight = std::make_unique<SynthesisFilter>(1, gain);
    else
        synthesisRight.reset();
}

void StreamDecoder::start(AudioOutput& out, const DecodeOptions& o, int channelCount) {
    output = &out;
    options = o;
    rateChangePending = false;
    channels = channelCount == 1 || channelCount == 2 ? channelCount : outputChannels(o);
    stereoMode = channels == 2 ? 0 : stereoModeFor(o) == 0 ? 1 : stereoModeFor(o);
    buildFilters();
    currentLayer = 0;
    updateLayerIIIDecoder();
}

void StreamDecoder::updateLayerIIIDecoder() {
    const int layer = static_cast<int>(frameHeader.layer);
    if (layer == currentLayer) return;
    if (layer == 3)
        layer3 = std::make_unique<LayerIIIDecoder>(
            streamFile.body(), frameHeader, synthesisLeft.get(), synthesisRight.get(), *output,
            stereoMode, options.surround, options.equalizerGains);
    else
        layer3.reset();
    currentLayer = layer;
}

void StreamDecoder::setPreamp(std::int32_t preamp) {
    options.preamp = preamp;
    if (output) {
        buildFilters();
        // A running Layer III decoder synthesises through the new filters from its next
        // granule; rebuilding it instead would drop the frames whose main data reaches back.
        if (layer3) layer3->setSynthesisFilters(synthesisLeft.get(), synthesisRight.get());
    }
}

void StreamDecoder::setSurround(bool enabled) {
    if (options.surround == enabled) return;
    options.surround = enabled;
    if (output && currentLayer == 3) {
        currentLayer = 0;
        updateLayerIIIDecoder();
    }
}

bool StreamDecoder::decodeFrame() {
    if (!output || rateChangePending) return false;
    if (!frameLoaded) {
        if (streamFile.readFrame(frameHeader, crc) != FrameResult::Ok) return false;
    }
    if (frameHeader.sampleRate() != format.sampleRate()) {
        // The output cannot take another rate: the caller ends it and starts a new one.
        format = frameHeader;
        rateChangePending = true;
        frameLoaded = true;
        return false;
    }
    frameLoaded = false;
    updateLayerIIIDecoder();
    if (frameHeader.layer == 3) {
        layer3->decodeFrame();
    } else {
        decodeSubbandFrame();
    }
    ++decoded;
    return true;
}

void StreamDecoder::decodeSubbandFrame() {
    const FrameHeader& h = frameHeader;
    const SubbandLayer& layer = SUBBAND_LAYERS[h.layer == 1 ? 0 : 1];
    subbandFields.start(h);
    FrameBits& body = streamFile.body();
    layer.readAllocation(body, h, subbandFields, crc);
    if (crc) {
        const bool match = *crc == static_cast<Crc16>(h.storedCrc);
        streamFile.resetCrc();
        if (!match) {
            ++crcFailures;
            return;
        }
    }
    layer.readScaleFactors(body, subbandFields);
    // A single-channel frame goes to the one output channel, or to both.
    const int mode = h.mode == 3 ? (channels == 2 ? 0 : 1) : stereoMode;
    layer.decodeSamples(subbandFields, body, mode, synthesisLeft.get(), synthesisRight.get(),
                        *output);
    output->writeFrame();
}

bool StreamDecoder::seekToFrame(std::int32_t n) {
    if (openStatus != OpenResult::Ok) return false;
    if (output) output->reset();
    frameLoaded = false;
    if (!streamFile.seekToFrame(n, frameHeader)) return false;
    // A seek through the frame index has loaded frame n; one by the frame length only placed
    // the stream, and the next read finds the frame.
    frameLoaded = streamFile.seeksByIndex();
    crc = frameLoaded ? streamFile.crcRegister(frameHeader) : nullptr;
    if (layer3) layer3->reset();
    return true;
}

} // namespace tarvik
