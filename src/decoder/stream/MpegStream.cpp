#include "decoder/stream/MpegStream.h"

#include "decoder/stream/FrameHeader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads exactly n bytes at offset unless the file ends first; returns the count read.
std::uint32_t preadFully(int fd, std::uint8_t* dst, std::uint32_t n, std::uint32_t offset) {
    std::uint32_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, dst + done, n - done, static_cast<off_t>(offset) + done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::uint32_t>(r);
    }
    return done;
}

} // namespace

MpegStream::MpegStream(const char* path) {
    // Read-only: playing a file never needs, and never gets, the right to change it.
    // Non-blocking, so that a FIFO is refused at once instead of waiting for a writer.
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        openErrno = errno;
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        openErrno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close();
        return;
    }
    size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    io = new std::uint8_t[IO_BYTES];
    endOfAudio = size;
    findId3v1();
    position = skipId3v2();
    firstFrame = position;
}

MpegStream::~MpegStream() {
    close();
    delete[] io;
}

void MpegStream::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    ioLength = 0;
}

std::uint32_t MpegStream::skipId3v2() {
    std::uint8_t h[10];
    if (size < 10 || preadFully(fd, h, 10, 0) != 10) return 0;
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF) return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
        return 0; // not a sync-safe size: not a tag we can trust
    std::uint64_t length = 10 + ((std::uint64_t(h[6]) << 21) | (std::uint64_t(h[7]) << 14) |
                                 (std::uint64_t(h[8]) << 7) | std::uint64_t(h[9]));
    if (h[5] & 0x10) length += 10; // footer
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, size));
}

void MpegStream::findId3v1() {
    std::uint8_t t[3];
    if (size >= 128 && preadFully(fd, t, 3, size - 128) == 3 && t[0] == 'T' && t[1] == 'A' &&
        t[2] == 'G')
        endOfAudio = size - 128;
}

bool MpegStream::setPosition(std::uint32_t pos) {
    if (!isOpen() || pos > size) return false;
    position = pos;
    return true;
}

bool MpegStream::fill(std::uint32_t limit) {
    if (!isOpen() || position >= limit) return false;
    ioStart = position;
    ioLength = preadFully(fd, io, std::min(IO_BYTES, limit - position), position);
    return ioLength > 0;
}

std::uint32_t MpegStream::readBytes(std::uint8_t* dst, std::uint32_t n, std::uint32_t limit) {
    std::uint32_t done = 0;
    while (done < n) {
        if (position < ioStart || position >= ioStart + ioLength) {
            if (!fill(limit)) break;
        }
        const std::uint32_t avail = std::min(ioStart + ioLength, limit) - position;
        if (avail == 0 || position >= limit) break;
        const std::uint32_t take = std::min(avail, n - done);
        std::memcpy(dst + done, io + (position - ioStart), take);
        done += take;
        position += take;
    }
    return done;
}

bool MpegStream::readHeaderWord(std::uint32_t& header, bool strict) {
    if (!isOpen()) return false;
    const std::uint32_t limit = endOfAudio;
    for (;;) {
        if (position + 4 > limit) return false;
        if (position < ioStart || position + 4 > ioStart + ioLength) {
            if (!fill(limit) || ioLength < 4) return false;
        }
        // Scan the bytes already in memory instead of one read per candidate.
        const std::uint8_t* p = io + (position - ioStart);
        const std::uint8_t* end = io + ioLength - 3;
        while (p < end) {
            // Jump to the next 0xFF byte (memchr looks at many bytes per step).
            if (*p != 0xFF) {
                p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, end - p));
                if (!p) {
                    p = end;
                    break;
                }
            }
            const std::uint32_t h = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                    (std::uint32_t(p[2]) << 8) | p[3];
            bool ok;
            if (strict) {
                ok = (h & 0xFFF80C00u) == syncPattern && ((h & 0xC0u) == 0xC0u) == (syncMono != 0);
            } else {
                // Any sync with a layer and a bit rate that give a frame length; the
                // frequency is judged by the caller. The rest (a file of 0xFF bytes holds
                // a candidate at every byte) is passed over here, without a return.
                const std::uint32_t layerCode = (h >> 17) & 3;
                const std::uint32_t rate = (h >> 12) & 15;
                ok = (h & 0xFFF00000u) == 0xFFF00000u && layerCode != 0 && rate != 0 && rate != 15;
            }
            if (ok) {
                lastHeader = ioStart + static_cast<std::uint32_t>(p - io);
                position = lastHeader + 4;
                header = h;
                ++frameIndex;
                maxFrameIndex = std::max(maxFrameIndex, frameIndex);
                return true;
            }
            ++p;
        }
        position = ioStart + static_cast<std::uint32_t>(p - io);
    }
}

void MpegStream::lockSync(std::uint32_t header) {
    syncPattern = header & 0xFFF80C00u;
    syncMono = (header & 0xC0u) == 0xC0u ? 1 : 0;
}

bool MpegStream::readBody(std::uint32_t length) {
    readWord = 0;
    bitsUsed = 0;
    bufferLength = 0;
    if (length > FRAME_BUFFER_BYTES) return false;
    auto* bytes = reinterpret_cast<std::uint8_t*>(words);
    const std::uint32_t got = readBytes(bytes, length, endOfAudio);
    const std::uint32_t wordCount = (length + 3) / 4;
    std::memset(bytes + got, 0, wordCount * 4 - got);
    if constexpr (std::endian::native == std::endian::little) {
        for (std::uint32_t i = 0; i < wordCount; ++i)
            words[i] = __builtin_bswap32(words[i]);
    }
    bufferLength = got;
    return got == length;
}

bool MpegStream::plausibleNextHeader(std::uint32_t pos, std::uint32_t firstHeader) {
    std::uint8_t b[4];
    if (!isOpen() || pos + 4 > endOfAudio) return false;
    if (pos >= ioStart && pos + 4 <= ioStart + ioLength)
        std::memcpy(b, io + (pos - ioStart), 4);
    else if (preadFully(fd, b, 4, pos) != 4)
        return false;
    const std::uint32_t h = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
                            (std::uint32_t(b[2]) << 8) | b[3];
    if ((h & 0xFFF80C00u) != (firstHeader & 0xFFF80C00u)) return false;
    if (((h & 0xC0u) == 0xC0u) != ((firstHeader & 0xC0u) == 0xC0u)) return false;
    const std::uint32_t layerCode = (h >> 17) & 3;
    const std::uint32_t rate = (h >> 12) & 15;
    return layerCode != 0 && rate != 0 && rate != 15;
}

bool MpegStream::seekConstant(std::int32_t n, std::uint32_t bodyLength) {
    if (n < 0) return false;
    const std::uint64_t pos = firstFrame + std::uint64_t(n) * (bodyLength + 4);
    if (pos > size) return false;
    frameIndex = n - 1;
    return setPosition(static_cast<std::uint32_t>(pos));
}

bool MpegStream::seekIndexed(std::int32_t n, std::uint32_t unpaddedBodyLength, FrameHeader& header,
                             const std::int32_t* paddingTable, std::int32_t tableEntries) {
    if (n < 0 || paddingTable == nullptr || tableEntries < 1) return false;
    const std::uint64_t frameLength = unpaddedBodyLength + 4;
    Crc16* crc = nullptr;
    // A header counted whose body was cut off by the end of the file has no entry: positions
    // come only from frames that were really loaded.
    const std::int32_t known = std::min(maxFrameIndex, tableEntries - 1);
    if (known < n) {
        const std::int32_t m = known;
        const std::uint64_t pos =
            firstFrame + std::uint64_t(m + 1) * frameLength + (m >= 0 ? paddingTable[m] : 0);
        if (pos > size || !setPosition(static_cast<std::uint32_t>(pos))) return false;
        frameIndex = m;
        while (frameIndex < n) {
            if (header.readFrame(*this, crc) != FrameResult::Ok) return false;
        }
        return true;
    }
    const std::uint64_t pos =
        firstFrame + std::uint64_t(n) * frameLength + (n >= 1 ? paddingTable[n - 1] : 0);
    if (pos > size || !setPosition(static_cast<std::uint32_t>(pos))) return false;
    frameIndex = n - 1;
    return header.readFrame(*this, crc) == FrameResult::Ok;
}
