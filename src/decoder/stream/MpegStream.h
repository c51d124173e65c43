#pragma once

#include <cstdint>
#include <cstdio>

class FrameHeader;

// Largest legal frame body is 1725 bytes (Layer II, 384 kbit/s, 32 kHz, padded).
inline constexpr std::uint32_t FRAME_BUFFER_BYTES = 1732;
inline constexpr std::uint32_t FRAME_BUFFER_WORDS = FRAME_BUFFER_BYTES / 4;

// One open MPEG audio file: the frame-sync search, the body of the current frame and a bit
// reader over it, and the file-position arithmetic for seeking. Opened read-only.
class MpegStream {
  public:
    explicit MpegStream(const char* path);
    ~MpegStream();
    MpegStream(const MpegStream&) = delete;
    MpegStream& operator=(const MpegStream&) = delete;

    void close();
    bool isOpen() const { return fd >= 0; }
    // errno of a failed open (EISDIR for a directory), 0 when the open succeeded.
    int openError() const { return openErrno; }

    // Next 4-byte header candidate. The loose search (first header) only needs the 12 sync
    // bits; the strict one needs the locked sync, version, frequency and mono/stereo class.
    bool readHeaderWord(std::uint32_t& header, bool strict);
    void lockSync(std::uint32_t header);
    bool readBody(std::uint32_t length);

    // n from 0 to 17. Reads past the end of the buffer yield zero bits instead of memory
    // outside it, so a corrupt frame can only produce wrong samples.
    std::uint32_t getBits(std::uint32_t n) {
        static constexpr std::uint32_t mask[18] = {0x0,   0x1,    0x3,    0x7,    0xF,    0x1F,
                                                   0x3F,  0x7F,   0xFF,   0x1FF,  0x3FF,  0x7FF,
                                                   0xFFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF, 0x1FFFF};
        if (n == 0) return 0;
        const std::uint32_t s = bitsUsed + n;
        std::uint32_t result;
        if (s < 32) {
            result = (words[readWord] >> (32 - s)) & mask[n];
            bitsUsed = s;
        } else if (s == 32) {
            result = words[readWord] & mask[n];
            advanceWord();
            bitsUsed = 0;
        } else {
            const std::uint32_t v = (words[readWord] << 16) | (words[readWord + 1] >> 16);
            result = (v >> (48 - s)) & mask[n];
            advanceWord();
            bitsUsed = s - 32;
        }
        return result;
    }

    // Bits of the current body not yet read (0 once the reader has run past the end).
    std::uint32_t bitsLeft() const {
        const std::uint32_t used = readWord * 32 + bitsUsed;
        return used < bufferLength * 8 ? bufferLength * 8 - used : 0;
    }

    std::uint32_t fileSize() const { return size; }
    // File offset of the header found by the last successful readHeaderWord.
    std::uint32_t framePosition() const { return lastHeader; }
    // Where the audio lies: the first frame found (after a leading ID3v2 tag) up to the end of
    // the file less a trailing ID3v1 tag. audioStart is known once the first frame was read.
    std::uint32_t audioStart() const { return firstFrame; }
    std::uint32_t audioEnd() const { return endOfAudio; }
    std::uint32_t audioBytes() const {
        return endOfAudio > firstFrame ? endOfAudio - firstFrame : 0;
    }

    bool seekConstant(std::int32_t n, std::uint32_t bodyLength);
    // paddingTable holds tableEntries counts, one per frame loaded so far from the start.
    bool seekIndexed(std::int32_t n, std::uint32_t unpaddedBodyLength, FrameHeader& header,
                     const std::int32_t* paddingTable, std::int32_t tableEntries);

    // Whether the bytes at file offset `pos` start a header that the strict test accepts and
    // whose fields are usable; used to confirm a first-frame candidate.
    bool plausibleNextHeader(std::uint32_t pos, std::uint32_t firstHeader);

    // Body of the current frame as big-endian-read 32-bit words.
    alignas(16) std::uint32_t words[FRAME_BUFFER_WORDS + 2] = {};
    std::uint32_t bufferLength = 0;
    std::uint32_t readWord = 0; // index into words
    std::uint32_t bitsUsed = 0;
    std::uint32_t syncPattern = 0;
    std::uint32_t syncMono = 0;
    std::int32_t frameIndex = -1;
    std::int32_t maxFrameIndex = -1;

  private:
    void advanceWord() {
        if (readWord < FRAME_BUFFER_WORDS) ++readWord;
    }
    bool setPosition(std::uint32_t pos);
    // Buffered reading; returns the number of bytes copied (short at end of data).
    std::uint32_t readBytes(std::uint8_t* dst, std::uint32_t n, std::uint32_t limit);
    bool fill(std::uint32_t limit);
    std::uint32_t skipId3v2();
    void findId3v1();

    int fd = -1;
    int openErrno = 0;
    std::uint32_t size = 0;
    std::uint32_t firstFrame = 0;
    std::uint32_t endOfAudio = 0;
    bool located = false; // first frame found, firstFrame valid
    std::uint32_t lastHeader = 0;

    static constexpr std::uint32_t IO_BYTES = 65536;
    std::uint8_t* io = nullptr; // read-ahead buffer of IO_BYTES
    std::uint32_t ioStart = 0;  // file offset of io[0]
    std::uint32_t ioLength = 0; // valid bytes in io
    std::uint32_t position = 0; // logical file position

    friend class FrameHeader;
};
