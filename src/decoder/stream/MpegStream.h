#pragma once

#include "decoder/stream/Crc16.h"
#include "decoder/stream/FrameBits.h"
#include "decoder/stream/FrameHeader.h"
#include "decoder/stream/VbrHeader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

// One MPEG audio stream, read from a file (opened read-only) or from memory: the one owner of
// frame reading. It finds the first frame and locks onto its sync (taking a VBR header frame
// for what it is: information, not audio), reads each further frame's header and body, keeps
// the CRC register of protected frames and a sparse index of frame positions, and seeks by
// frame number. The layer decoders read the loaded body
// through `body()` and never change anything else here.
class MpegStream {
  public:
    explicit MpegStream(const char* path);
    // The stream is the `size` bytes at `data`, which must outlive it.
    MpegStream(const std::uint8_t* data, std::uint32_t size);
    ~MpegStream();
    MpegStream(const MpegStream&) = delete;
    MpegStream& operator=(const MpegStream&) = delete;

    void close();
    bool isOpen() const { return fd >= 0 || memory != nullptr; }
    // errno of a failed open (EISDIR for a directory), 0 when the open succeeded.
    int openError() const { return openErrno; }

    // Finds and decodes the next header into `header` and loads the frame body. crc receives
    // the register of a protected frame (already fed with the header's protected bits),
    // nullptr otherwise.
    FrameResult readFrame(FrameHeader& header, Crc16*& crc);
    // Places the stream on frame n (counted from the first frame). Where seeksByIndex(), the
    // frame is found through the frame index (reading on past the frames read so far) and
    // loaded into `header`; elsewhere every frame has the length of `header`'s and the next
    // read finds it.
    bool seekToFrame(std::int32_t n, FrameHeader& header);
    // 44.1, 22.05 and 11.025 kHz streams and free-format ones, whose frames differ in length
    // by their padding, and streams with a variable bit rate header. Known once the first frame was
    // read.
    bool seeksByIndex() const;

    // The register of the loaded frame when `header` (its header) is protected, else nullptr.
    Crc16* crcRegister(const FrameHeader& header) {
        return hasCrcRegister && header.protectionBit == 0 ? &crcValue : nullptr;
    }
    // Sets the CRC register back to 0xFFFF (after a comparison).
    void resetCrc() { crcValue = 0xFFFF; }

    // The body of the loaded frame.
    FrameBits& body() { return bits; }

    // Number of the loaded frame from the first one (-1 before it), and the highest reached.
    std::int32_t frameIndex() const { return frameNumber; }
    std::int32_t maxFrameIndex() const { return maxFrameNumber; }
    // The VBR header of the stream's first frame (which is then neither counted nor played),
    // or nullptr.
    const VbrHeader* vbrHeader() const { return hasVbr ? &vbr : nullptr; }
    // Frames of the stream: the VBR header's count when it gives a believable one, else the
    // estimate from the first frame's length. Known once the first frame was read.
    std::uint32_t frameCount() const;
    bool frameCountFromHeader() const;

    std::uint32_t fileSize() const { return size; }
    // Offset of the header of the frame read last.
    std::uint32_t framePosition() const { return lastHeader; }
    // Where the audio lies: the first frame found (after leading ID3v2 tags and a VBR header
    // frame) up to the end of the file less the ID3v1, APEv2 and Lyrics3 tags at its end.
    // audioStart is known once the first frame was read.
    std::uint32_t audioStart() const { return firstFrame; }
    std::uint32_t audioEnd() const { return endOfAudio; }
    std::uint32_t audioBytes() const {
        return endOfAudio > firstFrame ? endOfAudio - firstFrame : 0;
    }

  private:
    void locateAudio();
    // Next 4-byte header candidate. The loose search (first header) only needs the 12 sync
    // bits, a layer and a bit rate; the strict one a header whose frame can be sized.
    bool readHeaderWord(std::uint32_t& header, bool strict);
    FrameResult findFirstFrame(std::uint32_t& header);
    void lockSync(std::uint32_t header);
    bool readBody(std::uint32_t length);
    // The strict search for the next header this decoder can size, decoded into `header`.
    bool nextHeader(FrameHeader& header, std::uint32_t& h);
    // Takes the frame just found as a VBR header frame when it is one and moves past it.
    bool skipVbrHeaderFrame(const FrameHeader& header);
    // Moves past the next frame without loading its body; false when none is there whole.
    bool skipFrame(FrameHeader& header);
    void recordFrame(const FrameHeader& header);
    bool seekConstant(std::int32_t n, std::uint32_t bodyLength);
    bool seekIndexed(std::int32_t n, FrameHeader& header);
    // Whether the bytes at offset `pos` start a header that the strict test accepts and whose
    // fields are usable; confirms a first-frame candidate.
    bool plausibleNextHeader(std::uint32_t pos, std::uint32_t firstHeader);
    // Whether the frame of `candidate`, whose header is at `pos`, is followed by n frames of
    // its format, each where the one before ends (the end of the audio ends the chain early):
    // a frame of another format is taken only then.
    bool confirmedByNextFrames(std::uint32_t pos, const FrameHeader& candidate, int n);
    // The fields that stay fixed within one format: sync, version, layer, sampling frequency
    // and whether the mode is single channel.
    static std::uint32_t formatOf(std::uint32_t header);
    // The four bytes at `pos` as a header word; false past the end of the audio.
    bool peekWord(std::uint32_t pos, std::uint32_t& word);
    // Length without padding of the free-format frames whose first header `h` is at `pos`,
    // or 0 when the next two headers do not confirm one.
    std::uint32_t measureFreeFormat(std::uint32_t pos, std::uint32_t h);
    // Whether the two frames after the free-format frame whose header `h` is at `pos` start
    // where `length` (plus a slot when padded) puts them; the second may be past the end.
    bool confirmsFreeFormat(std::uint32_t pos, std::uint32_t h, std::uint32_t length,
                            std::uint32_t slot);
    // The frame length a free-format first header `h` (read last) needs, measured then.
    std::uint32_t freeFormatLengthFor(std::uint32_t h);
    // The length measured for free-format frames like `h` so far, without measuring; else 0.
    std::uint32_t knownFreeFormatLength(std::uint32_t h) const;
    bool setPosition(std::uint32_t pos);
    // Reads up to n bytes at `offset` from the source; returns the count read.
    std::uint32_t readAt(std::uint8_t* dst, std::uint32_t n, std::uint32_t offset) const;
    // Buffered reading; returns the number of bytes copied (short at end of data).
    std::uint32_t readBytes(std::uint8_t* dst, std::uint32_t n, std::uint32_t limit);
    bool fill(std::uint32_t limit);
    std::uint32_t skipId3v2();
    void findTrailingTags(std::uint32_t floor);
    bool bytesAt(std::uint32_t offset, void* dst, std::uint32_t n) const;

    int fd = -1;
    const std::uint8_t* memory = nullptr;
    int openErrno = 0;
    std::uint32_t size = 0;
    std::uint32_t firstFrame = 0;
    std::uint32_t endOfAudio = 0;
    std::uint32_t lastHeader = 0;
    std::uint32_t expectedHeader = 0; // where the frame read last ends, or a seek placed us

    static constexpr std::uint32_t IO_BYTES = 65536;
    std::unique_ptr<std::uint8_t[]> io; // read-ahead buffer of IO_BYTES
    std::uint32_t ioStart = 0;          // offset of io[0]
    std::uint32_t ioLength = 0;         // valid bytes in io
    std::uint32_t position = 0;         // logical read position

    FrameBits bits;
    bool syncLocked = false;
    // The format of the frame read last: sync, version, layer and frequency bits, and whether
    // it is single channel.
    std::uint32_t syncPattern = 0;
    std::uint32_t syncMono = 0;
    std::uint32_t freePattern = 0; // fixed fields of the free-format frames measured
    std::uint32_t freeLength = 0;  // their length without padding, 0 before a measurement
    std::int32_t frameNumber = -1;
    std::int32_t maxFrameNumber = -1;

    bool hasCrcRegister = false;
    Crc16 crcValue = 0xFFFF;
    // Every INDEX_STEP-th frame's offset, for the frames read in order so far: memory stays
    // flat on long files, and a seek reads at most INDEX_STEP - 1 headers to reach its frame.
    static constexpr std::int32_t INDEX_STEP = 64;
    std::vector<std::uint32_t> indexOffsets;
    std::int32_t indexedFrames = 0; // frames 0 .. indexedFrames - 1 are behind the index
    std::uint32_t indexEnd = 0;     // where the frame after them begins

    VbrHeader vbr;
    bool hasVbr = false;
    std::uint32_t firstAudioHeader = 0; // header word of frame 0
};

} // namespace tarvik
