#include "decoder/StreamDecoder.h"

#include "decoder/LayerIDecoder.h"
#include "decoder/LayerIIDecoder.h"

#include <algorithm>
#include <new>

#include "decoder/LayerIIIDecoder.h"

namespace {

template <class T> constexpr bool fitsSlot(std::size_t slot) {
    return sizeof(T) <= slot && alignof(T) <= alignof(std::max_align_t);
}

} // namespace

StreamDecoder::StreamDecoder(const char* path) : streamFile(path) {
    static_assert(
        fitsSlot<LayerISubband>(SLOT_BYTES) && fitsSlot<LayerIStereoSubband>(SLOT_BYTES) &&
        fitsSlot<LayerIIntensitySubband>(SLOT_BYTES) && fitsSlot<LayerIISubband>(SLOT_BYTES) &&
        fitsSlot<LayerIIStereoSubband>(SLOT_BYTES) &&
        fitsSlot<LayerIIIntensitySubband>(SLOT_BYTES));
    if (!streamFile.isOpen()) {
        openStatus = OpenResult::CannotOpen;
        return;
    }
    if (!frameHeader.readFrame(streamFile, crc)) {
        openStatus = frameHeader.status() == StreamStatus::UnsupportedFrequency
                         ? OpenResult::UnsupportedFrequency
                         : OpenResult::NoFrame;
        return;
    }
    frameLoaded = true;
    first.decode(frameHeader.headerWord);
    first.syncLocked = true;
}

StreamDecoder::~StreamDecoder() {
    releaseSubbands();
}

int StreamDecoder::stereoModeFor(const DecodeOptions& o) const {
    return first.mode == 3 ? 1 : o.outputMode;
}

int StreamDecoder::outputChannels(const DecodeOptions& o) const {
    return first.mode == 3 || o.outputMode != 0 ? 1 : 2;
}

void StreamDecoder::buildFilters() {
    const float gain = static_cast<float>(std::clamp<std::int32_t>(options.preamp, 0, 65536));
    synthesisLeft = std::make_unique<SynthesisFilter>(0, gain);
    if (channels == 2)
        synthesisRight = std::make_unique<SynthesisFilter>(1, gain);
    else
        synthesisRight.reset();
}

void StreamDecoder::start(AudioOutput& out, const DecodeOptions& o) {
    output = &out;
    options = o;
    stereoMode = stereoModeFor(o);
    channels = outputChannels(o);
    buildFilters();
    currentLayer = 0;
    updateLayer3Decoder();
}

void StreamDecoder::updateLayer3Decoder() {
    const int layer = static_cast<int>(frameHeader.layer);
    if (layer == currentLayer) return;
    if (layer == 3)
        layer3 = std::make_unique<LayerIIIDecoder>(streamFile, frameHeader, synthesisLeft.get(),
                                                   synthesisRight.get(), *output, stereoMode,
                                                   options.surround, options.equalizerGains);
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
        updateLayer3Decoder();
    }
}

bool StreamDecoder::decodeFrame() {
    if (!output) return false;
    if (!frameLoaded) {
        if (!frameHeader.readFrame(streamFile, crc)) return false;
    }
    frameLoaded = false;
    updateLayer3Decoder();
    if (frameHeader.layer == 3) {
        layer3->decodeFrame();
    } else {
        decodeLayerI_II();
    }
    ++decoded;
    return true;
}

void StreamDecoder::releaseSubbands() {
    for (std::uint32_t i = 0; i < subbandCount; ++i)
        subbands[i]->~SubbandDecoder();
    subbandCount = 0;
}

void StreamDecoder::decodeLayerI_II() {
    const FrameHeader& h = frameHeader;
    const std::uint32_t limit = h.layer == 1 ? 32 : std::min<std::uint32_t>(h.subbandLimit, 32);
    const std::uint32_t bound = h.mode == 1 ? std::min(h.jointStereoBound, limit) : limit;
    const bool layer1 = h.layer == 1;
    for (std::uint32_t sb = 0; sb < limit; ++sb) {
        void* slot = arena[sb];
        if (h.mode == 3)
            subbands[sb] = layer1 ? static_cast<SubbandDecoder*>(new (slot) LayerISubband(sb))
                                  : new (slot) LayerIISubband(sb);
        else if (sb < bound)
            subbands[sb] = layer1 ? static_cast<SubbandDecoder*>(new (slot) LayerIStereoSubband(sb))
                                  : new (slot) LayerIIStereoSubband(sb);
        else
            subbands[sb] = layer1
                               ? static_cast<SubbandDecoder*>(new (slot) LayerIIntensitySubband(sb))
                               : new (slot) LayerIIIntensitySubband(sb);
        subbandCount = sb + 1;
    }

    const bool single = h.mode == 3;
    const auto readFields = [&](SubbandFields fields) {
        if (layer1)
            readLayerIFields(subbands, subbandCount, bound, single, fields, streamFile, h, crc);
        else
            readLayerIIFields(subbands, subbandCount, bound, single, fields, streamFile, h, crc);
    };
    readFields(SubbandFields::Allocation);
    if (!layer1) readFields(SubbandFields::Scfsi);
    if (crc) {
        const bool match = *crc == static_cast<Crc16>(h.storedCrc);
        frameHeader.resetCrc();
        if (!match) {
            ++crcFailures;
            releaseSubbands();
            return;
        }
    }
    readFields(SubbandFields::ScaleFactors);

    if (layer1)
        decodeLayerISamples(subbands, subbandCount, bound, h.mode == 3, streamFile, stereoMode,
                            synthesisLeft.get(), synthesisRight.get(), *output);
    else
        decodeLayerIISamples(subbands, subbandCount, bound, h.mode == 3, streamFile, stereoMode,
                             synthesisLeft.get(), synthesisRight.get(), *output);
    output->writeFrame();
    releaseSubbands();
}

bool StreamDecoder::seekToFrame(std::int32_t n) {
    if (openStatus != OpenResult::Ok) return false;
    if (output) output->reset();
    frameLoaded = false;
    if (!frameHeader.seekToFrame(streamFile, n)) return false;
    // At 44.1 and 22.05 kHz the seek has loaded frame n; at the other frequencies it only
    // placed the stream, and the next read finds the frame.
    frameLoaded = frameHeader.frequencyIndex == 0;
    crc = frameLoaded ? frameHeader.crcRegister() : nullptr;
    if (layer3) layer3->reset();
    return true;
}
