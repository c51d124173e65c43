#pragma once

#include "decoder/AudioOutput.h"
#include "decoder/layer12/SubbandFields.h"
#include "decoder/stream/FrameHeader.h"
#include "decoder/stream/MpegStream.h"
#include "decoder/synthesis/SynthesisFilter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarvik {

class LayerIIIDecoder;

// Output mode of the player: 0 stereo, 1 mono (first channel), 2 second channel only, 3 both
// channels mixed.
struct DecodeOptions {
    int outputMode = 0;
    std::int32_t preamp = 32768; // 0..65536; above is used as 65536
    bool surround = false;
    const std::atomic<float>* equalizerGains = nullptr; // 16 live gains, or none
};

// Decodes one file frame by frame into an AudioOutput, with the frame-loop rules of the
// player but no thread: the command-line tool and the playback thread both drive it.
class StreamDecoder {
  public:
    enum class OpenResult { Ok, CannotOpen, NoFrame, UnsupportedFrequency };

    explicit StreamDecoder(const char* path);
    // The stream is the `size` bytes at `data`, which must outlive the decoder.
    StreamDecoder(const std::uint8_t* data, std::uint32_t size);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Opening reads the first frame; everything else needs it.
    OpenResult openResult() const { return openStatus; }
    bool ok() const { return openStatus == OpenResult::Ok; }
    int openErrno() const { return streamFile.openError(); }

    MpegStream& stream() { return streamFile; }
    FrameHeader& header() { return frameHeader; }
    const FrameHeader& firstHeader() const { return first; }
    // The frame whose format the output is for: the first frame, or the first frame at a new
    // sampling frequency once the output was started again there.
    const FrameHeader& outputHeader() const { return format; }

    // Channels the output receives with these options (1 or 2), and the stereoMode handed to
    // the layer decoders for two-channel frames. Both follow outputHeader(): a later frame
    // with another channel count is fitted to the output (a single channel feeds both output
    // channels; two channels into one are reduced by the output mode).
    int outputChannels(const DecodeOptions& options) const;
    int stereoModeFor(const DecodeOptions& options) const;

    // Builds the synthesis filters (and a Layer III decoder when needed) for `output`, which
    // has `channelCount` channels (0: outputChannels(options)). Starting again after a change
    // of sampling frequency begins the new frequency with fresh decoder state.
    void start(AudioOutput& output, const DecodeOptions& options, int channelCount = 0);
    // The options in force (start's, with later pre-amplification and surround changes).
    const DecodeOptions& decodeOptions() const { return options; }

    // Decodes the loaded frame (reading one first when none is loaded); false at the end, and
    // also when the frame has another sampling frequency than the output: the frame stays
    // loaded, rateChanged() is true and outputHeader() is that frame, until start() is called
    // again for an output in the new frequency.
    bool decodeFrame();
    bool rateChanged() const { return rateChangePending; }

    // Loads frame n for the next decodeFrame; the output is reset and the history cleared.
    bool seekToFrame(std::int32_t n);

    // A new gain rebuilds the filters (their history starts again from zero).
    void setPreamp(std::int32_t preamp);
    void setSurround(bool enabled);

    std::uint32_t framesDecoded() const { return decoded; }
    std::uint32_t framesFailedCrc() const { return crcFailures; }

  private:
    void readFirstFrame();
    void buildFilters();
    void decodeSubbandFrame();
    void updateLayerIIIDecoder();

    MpegStream streamFile;
    FrameHeader frameHeader;
    FrameHeader first;
    FrameHeader format;
    bool rateChangePending = false;
    OpenResult openStatus = OpenResult::Ok;

    AudioOutput* output = nullptr;
    DecodeOptions options;
    int stereoMode = 0; // for two-channel frames
    int channels = 2;
    std::unique_ptr<SynthesisFilter> synthesisLeft;
    std::unique_ptr<SynthesisFilter> synthesisRight;
    std::unique_ptr<LayerIIIDecoder> layer3;
    int currentLayer = 0;

    bool frameLoaded = false;
    Crc16* crc = nullptr;

    SubbandFields subbandFields; // Layers I and II, one frame at a time

    std::uint32_t decoded = 0;
    std::uint32_t crcFailures = 0;
};

} // namespace tarvik
