#include "decoder/stream/MpegStream.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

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
    locateAudio();
}

MpegStream::MpegStream(const std::uint8_t* data, std::uint32_t length)
    : memory(data ? data : reinterpret_cast<const std::uint8_t*>("")), size(data ? length : 0) {
    locateAudio();
}

MpegStream::~MpegStream() {
    close();
}

void MpegStream::locateAudio() {
    // Only bytes read from the stream are ever looked at (ioLength), so the buffer is not
    // cleared: clearing 64 KiB was a good part of opening a short file.
    io = std::make_unique_for_overwrite<std::uint8_t[]>(IO_BYTES);
    endOfAudio = size;
    position = skipId3v2();
    firstFrame = position;
    findTrailingTags(firstFrame);
}

void MpegStream::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    memory = nullptr;
    ioLength = 0;
}

std::uint32_t MpegStream::readAt(std::uint8_t* dst, std::uint32_t n, std::uint32_t offset) const {
    if (memory) {
        const std::uint32_t take = offset < size ? std::min(n, size - offset) : 0;
        if (take) std::memcpy(dst, memory + offset, take);
        return take;
    }
    return fd >= 0 ? preadFully(fd, dst, n, offset) : 0;
}

bool MpegStream::bytesAt(std::uint32_t offset, void* dst, std::uint32_t n) const {
    return readAt(static_cast<std::uint8_t*>(dst), n, offset) == n;
}

std::uint32_t MpegStream::skipId3v2() {
    // Some taggers put a second tag behind the first; each is skipped by its size.
    std::uint32_t start = 0;
    for (int tags = 0; tags < 4; ++tags) {
        std::uint8_t h[10];
        if (std::uint64_t(start) + 10 > size || !bytesAt(start, h, 10)) break;
        if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF) break;
        if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
            break; // not a sync-safe size: not a tag we can trust
        std::uint64_t length = 10 + ((std::uint64_t(h[6]) << 21) | (std::uint64_t(h[7]) << 14) |
                                     (std::uint64_t(h[8]) << 7) | std::uint64_t(h[9]));
        if (h[5] & 0x10) length += 10; // footer
        start = static_cast<std::uint32_t>(std::min<std::uint64_t>(start + length, size));
    }
    return start;
}

void MpegStream::findTrailingTags(std::uint32_t floor) {
    // ID3v1, APEv2 and Lyrics3 tags stack up at the end of a file in any order. Each is taken
    // only when its own markers agree and it ends above `floor`, so a corrupt size field can
    // never move the end of the audio before its start.
    enum { ID3V1 = 1, APE = 2, LYRICS = 4 };
    int taken = 0;
    for (bool found = true; found;) {
        found = false;
        const std::uint32_t room = endOfAudio - floor;
        std::uint8_t t[32];
        if (!(taken & ID3V1) && room >= 128 && bytesAt(endOfAudio - 128, t, 3) &&
            std::memcmp(t, "TAG", 3) == 0) {
            endOfAudio -= 128;
            taken |= ID3V1;
            found = true;
            continue;
        }
        if (!(taken & APE) && room >= 32 && bytesAt(endOfAudio - 32, t, 32) &&
            std::memcmp(t, "APETAGEX", 8) == 0) {
            // Footer: size of the items and the footer (LE), then flags, bit 31: a header too.
            const auto le32 = [&t](int at) {
                return std::uint32_t(t[at]) | (std::uint32_t(t[at + 1]) << 8) |
                       (std::uint32_t(t[at + 2]) << 16) | (std::uint32_t(t[at + 3]) << 24);
            };
            const std::uint64_t tagSize = le32(12) + ((le32(20) & 0x80000000u) ? 32ull : 0ull);
            std::uint8_t head[8];
            if (le32(12) >= 32 && tagSize <= room &&
                (!(le32(20) & 0x80000000u) ||
                 (bytesAt(endOfAudio - static_cast<std::uint32_t>(tagSize), head, 8) &&
                  std::memcmp(head, "APETAGEX", 8) == 0))) {
                endOfAudio -= static_cast<std::uint32_t>(tagSize);
                taken |= APE;
                found = true;
                continue;
            }
        }
        if (!(taken & LYRICS) && room >= 20 && bytesAt(endOfAudio - 15, t, 15)) {
            // Lyrics3 v2: "LYRICSBEGIN" ... a six-digit size of all that, "LYRICS200".
            std::uint32_t tagSize = 0;
            bool digits = std::memcmp(t + 6, "LYRICS200", 9) == 0;
            for (int i = 0; digits && i < 6; ++i) {
                digits = t[i] >= '0' && t[i] <= '9';
                tagSize = tagSize * 10 + (t[i] - '0');
            }
            std::uint8_t head[11];
            if (digits && tagSize >= 11 && tagSize + 15 <= room &&
                bytesAt(endOfAudio - 15 - tagSize, head, 11) &&
                std::memcmp(head, "LYRICSBEGIN", 11) == 0) {
                endOfAudio -= 15 + tagSize;
                taken |= LYRICS;
                found = true;
                continue;
            }
            // Lyrics3 v1: "LYRICSBEGIN", at most 5100 bytes of lyrics, "LYRICSEND".
            if (std::memcmp(t + 6, "LYRICSEND", 9) == 0) {
                constexpr std::uint32_t WINDOW = 5100 + 11;
                const std::uint32_t stop = endOfAudio - 9;
                const std::uint32_t from = stop - std::min(WINDOW, stop - floor);
                std::uint8_t window[WINDOW];
                if (bytesAt(from, window, stop - from)) {
                    const std::uint8_t* end = window + (stop - from);
                    static constexpr std::uint8_t BEGIN[] = {'L', 'Y', 'R', 'I', 'C', 'S',
                                                             'B', 'E', 'G', 'I', 'N'};
                    const std::uint8_t* hit = std::search(static_cast<const std::uint8_t*>(window),
                                                          end, BEGIN, BEGIN + sizeof BEGIN);
                    if (hit != end) {
                        endOfAudio = from + static_cast<std::uint32_t>(hit - window);
                        taken |= LYRICS;
                        found = true;
                    }
                }
            }
        }
    }
}

bool MpegStream::setPosition(std::uint32_t pos) {
    if (!isOpen() || pos > size) return false;
    position = pos;
    expectedHeader = pos;
    return true;
}

bool MpegStream::fill(std::uint32_t limit) {
    if (!isOpen() || position >= limit) return false;
    ioStart = position;
    ioLength = readAt(io.get(), std::min(IO_BYTES, limit - position), position);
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
        std::memcpy(dst + done, io.get() + (position - ioStart), take);
        done += take;
        position += take;
    }
    return done;
}

namespace {

// The first position from p on where a header could start: 0xFF, then a byte with the rest of
// the sync and a layer, then a byte whose bit rate index is not the forbidden one. Every header
// a search accepts passes this; most bytes of junk, and every byte of a run of 0xFF, do not,
// so they are passed over sixteen at a time without building a candidate.
const std::uint8_t* nextHeaderStart(const std::uint8_t* p, const std::uint8_t* end) {
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i syncMask = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i layerMask = _mm_set1_epi8(0x06);
    const __m128i rateMask = _mm_set1_epi8(static_cast<char>(0xF0));
    const __m128i zero = _mm_setzero_si128();
    while (p < end) {
        // Sparse 0xFF bytes (most junk) are found fastest by memchr.
        if (*p != 0xFF) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, end - p));
            if (!p) return end;
        }
        // Dense ones are judged sixteen positions at a time, for as long as they last. Lane i
        // of the three loads holds p[i], p[i + 1], p[i + 2]; end lies three bytes before the
        // end of the data, so the last load, 16 bytes from p + 2 with p + 16 <= end, stays
        // inside it.
        while (end - p >= 16) {
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i first = _mm_cmpeq_epi8(b0, ff);
            if (_mm_movemask_epi8(first) == 0) break;
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
            const __m128i sync =
                _mm_and_si128(first, _mm_cmpeq_epi8(_mm_and_si128(b1, syncMask), syncMask));
            const __m128i noLayer = _mm_cmpeq_epi8(_mm_and_si128(b1, layerMask), zero);
            const __m128i forbidden = _mm_cmpeq_epi8(_mm_and_si128(b2, rateMask), rateMask);
            const unsigned hits = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_andnot_si128(_mm_or_si128(noLayer, forbidden), sync)));
            if (hits) return p + std::countr_zero(hits);
            p += 16;
        }
        if (end - p < 16) {
            for (; p < end; ++p) {
                if (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x06) != 0 &&
                    (p[2] & 0xF0) != 0xF0)
                    return p;
            }
            return end;
        }
    }
    return end;
}

} // namespace

bool MpegStream::readHeaderWord(std::uint32_t& header, bool strict) {
    if (!isOpen()) return false;
    const std::uint32_t limit = endOfAudio;
    for (;;) {
        if (position + 4 > limit) return false;
        if (position < ioStart || position + 4 > ioStart + ioLength) {
            if (!fill(limit) || ioLength < 4) return false;
        }
        // Scan the bytes already in memory instead of one read per candidate.
        const std::uint8_t* p = io.get() + (position - ioStart);
        const std::uint8_t* end = io.get() + ioLength - 3;
        while ((p = nextHeaderStart(p, end)) < end) {
            const std::uint32_t h = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                    (std::uint32_t(p[2]) << 8) | p[3];
            bool ok;
            if (strict) {
                // Any frame this decoder can size (a free-format one once its length is
                // measured); whether its format may follow the frames before it is the
                // caller's decision.
                ok = (h & 0xFFE00000u) == 0xFFE00000u &&
                     (isUsableHeader(h) || isFreeFormatHeader(h));
            } else {
                // Any sync (the 11 bits of MPEG-2.5 included) with a version, a layer and a
                // bit rate that is not forbidden; the frequency, and the length of a free-format
                // frame, are judged by the caller.
                const std::uint32_t versionCode = (h >> 19) & 3;
                const std::uint32_t layerCode = (h >> 17) & 3;
                const std::uint32_t rate = (h >> 12) & 15;
                ok = (h & 0xFFE00000u) == 0xFFE00000u && versionCode != 1 && layerCode != 0 &&
                     rate != 15;
            }
            if (ok) {
                lastHeader = ioStart + static_cast<std::uint32_t>(p - io.get());
                position = lastHeader + 4;
                header = h;
                ++frameNumber;
                maxFrameNumber = std::max(maxFrameNumber, frameNumber);
                return true;
            }
            ++p;
        }
        position = ioStart + static_cast<std::uint32_t>(p - io.get());
    }
}

std::uint32_t MpegStream::formatOf(std::uint32_t header) {
    return (header & 0xFFFE0C00u) | ((header & 0xC0u) == 0xC0u ? 0xC0u : 0u);
}

void MpegStream::lockSync(std::uint32_t header) {
    syncPattern = header & 0xFFFE0C00u;
    syncMono = (header & 0xC0u) == 0xC0u ? 1 : 0;
}

bool MpegStream::readBody(std::uint32_t length) {
    bits.clear();
    if (length > FRAME_BUFFER_BYTES) return false;
    std::uint32_t* words = bits.words;
    auto* bytes = reinterpret_cast<std::uint8_t*>(words);
    const std::uint32_t got = readBytes(bytes, length, endOfAudio);
    const std::uint32_t wordCount = (length + 3) / 4;
    std::memset(bytes + got, 0, wordCount * 4 - got);
    if constexpr (std::endian::native == std::endian::little) {
        for (std::uint32_t i = 0; i < wordCount; ++i)
            words[i] = __builtin_bswap32(words[i]);
    }
    bits.bufferLength = got;
    return got == length;
}

bool MpegStream::peekWord(std::uint32_t pos, std::uint32_t& word) {
    std::uint8_t b[4];
    if (!isOpen() || pos > endOfAudio || endOfAudio - pos < 4) return false;
    if (pos >= ioStart && pos + 4 <= ioStart + ioLength)
        std::memcpy(b, io.get() + (pos - ioStart), 4);
    else if (readAt(b, 4, pos) != 4)
        return false;
    word = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
           b[3];
    return true;
}

namespace {

// Free-format frames of one stream keep sync, version, layer, bit-rate index, frequency and
// the single-channel/two-channel class; protection, padding and the rest may vary.
bool sameFreeFormatFields(std::uint32_t a, std::uint32_t b) {
    return (a & 0xFFFEFC00u) == (b & 0xFFFEFC00u) &&
           ((a & 0xC0u) == 0xC0u) == ((b & 0xC0u) == 0xC0u);
}

} // namespace

std::uint32_t MpegStream::measureFreeFormat(std::uint32_t pos, std::uint32_t h) {
    FrameHeader probe;
    if (!probe.decode(h, 1)) return 0;
    const std::uint32_t slot = probe.paddingSlot();
    const std::uint32_t pad = probe.padding * slot;
    // A free-format stream may not go beyond the highest tabled bit rate of its layer, so no
    // frame is longer than that rate's padded frame: 676 bytes in Layer I, 1,729 in Layer II
    // and 1,441 in Layer III (MPEG-1 at 32 kHz); 772, 1,441 and 721 in LSF (16 kHz); 1,441 in
    // MPEG-2.5 Layer III (8 kHz). All of them fit the frame buffer.
    const std::uint32_t longest = probe.maxFreeFormatLength() - slot;
    // Nor shorter than the lowest tabled rate's frame.
    FrameHeader slowest = probe;
    slowest.bitRateIndex = 1;
    slowest.padding = 0;
    slowest.computeLengths();
    const std::uint32_t shortest = slowest.bodyLength + 4;
    std::uint8_t window[2048];
    const std::uint32_t span = std::min<std::uint32_t>(longest + pad + 4, sizeof window);
    if (pos > endOfAudio) return 0;
    const std::uint32_t got = readAt(window, std::min(span, endOfAudio - pos), pos);
    // A repeating pattern (a run of 0xFF 0xFF 0x00 0x00 in PCM data) holds the same header
    // again within a few bytes, which no frame of the allowed lengths does: such a candidate
    // is no frame. Beyond that, the first distance that the next two frames confirm is the
    // length; a chance match inside the frame's data fails there and the search goes on.
    for (std::uint32_t d = 4; d + 4 <= got; ++d) {
        if (window[d] != 0xFF) continue;
        const std::uint32_t next = (std::uint32_t(window[d]) << 24) |
                                   (std::uint32_t(window[d + 1]) << 16) |
                                   (std::uint32_t(window[d + 2]) << 8) | window[d + 3];
        if (!sameFreeFormatFields(next, h)) continue;
        if (d < shortest + pad) return 0;
        const std::uint32_t length = d - pad;
        if (length % slot == 0 && confirmsFreeFormat(pos + d, next, length, slot)) return length;
    }
    return 0;
}

bool MpegStream::confirmsFreeFormat(std::uint32_t pos, std::uint32_t h, std::uint32_t length,
                                    std::uint32_t slot) {
    for (int frame = 0; frame < 2; ++frame) {
        pos += length + ((h >> 9) & 1) * slot;
        // The frame after the next one must be there; the one after it may lie past the end
        // of the audio. (Two headers alone, in the last bytes of junk, confirm nothing.)
        if (pos > endOfAudio || endOfAudio - pos < 4) return frame > 0;
        std::uint32_t following = 0;
        if (!peekWord(pos, following) || !sameFreeFormatFields(following, h)) return false;
        h = following;
    }
    return true;
}

std::uint32_t MpegStream::knownFreeFormatLength(std::uint32_t h) const {
    return freeLength != 0 && isFreeFormatHeader(h) && sameFreeFormatFields(h, freePattern)
               ? freeLength
               : 0;
}

std::uint32_t MpegStream::freeFormatLengthFor(std::uint32_t h) {
    if (!isFreeFormatHeader(h)) return 0;
    if (freeLength == 0 || !sameFreeFormatFields(h, freePattern)) {
        const std::uint32_t length = measureFreeFormat(lastHeader, h);
        if (length == 0) return 0;
        freeLength = length;
        freePattern = h;
    }
    return freeLength;
}

bool MpegStream::plausibleNextHeader(std::uint32_t pos, std::uint32_t firstHeader) {
    std::uint32_t h = 0;
    if (!peekWord(pos, h)) return false;
    if ((h & 0xFFF80C00u) != (firstHeader & 0xFFF80C00u)) return false;
    if (((h & 0xC0u) == 0xC0u) != ((firstHeader & 0xC0u) == 0xC0u)) return false;
    const std::uint32_t layerCode = (h >> 17) & 3;
    const std::uint32_t rate = (h >> 12) & 15;
    return layerCode != 0 && rate != 0 && rate != 15;
}

bool MpegStream::confirmedByNextFrames(std::uint32_t pos, const FrameHeader& candidate, int n) {
    const std::uint32_t format = formatOf(candidate.headerWord);
    std::uint64_t next = std::uint64_t(pos) + candidate.bodyLength + 4;
    for (int i = 0; i < n; ++i) {
        if (next == endOfAudio) return true;
        std::uint32_t h = 0;
        FrameHeader following;
        if (next > endOfAudio || !peekWord(static_cast<std::uint32_t>(next), h) ||
            (h & 0xFFE00000u) != 0xFFE00000u || formatOf(h) != format ||
            !following.decode(h, knownFreeFormatLength(h)))
            return false;
        next += following.bodyLength + 4;
    }
    return true;
}

bool MpegStream::seekConstant(std::int32_t n, std::uint32_t bodyLength) {
    if (n < 0) return false;
    const std::uint64_t pos = firstFrame + std::uint64_t(n) * (bodyLength + 4);
    if (pos > size) return false;
    frameNumber = n - 1;
    return setPosition(static_cast<std::uint32_t>(pos));
}

bool MpegStream::seekIndexed(std::int32_t n, FrameHeader& header) {
    if (n < 0 || indexedFrames < 1) return false;
    // From the nearest indexed frame at or before n, or on from the first frame not read yet;
    // frames on the way are only sized, and the index grows with those read for the first
    // time. A frame whose body was cut off by the end of the file never enters it.
    std::int32_t from = indexedFrames;
    std::uint32_t pos = indexEnd;
    if (n < indexedFrames) {
        from = n / INDEX_STEP * INDEX_STEP;
        pos = indexOffsets[static_cast<std::size_t>(n / INDEX_STEP)];
    }
    if (!setPosition(pos)) return false;
    frameNumber = from - 1;
    while (frameNumber < n - 1) {
        if (!skipFrame(header)) return false;
    }
    Crc16* crc = nullptr;
    return readFrame(header, crc) == FrameResult::Ok;
}

bool MpegStream::skipFrame(FrameHeader& header) {
    std::uint32_t h = 0;
    if (!nextHeader(header, h)) return false;
    if (std::uint64_t(position) + header.bodyLength > endOfAudio) return false;
    position += header.bodyLength;
    expectedHeader = position;
    recordFrame(header);
    return true;
}

FrameResult MpegStream::findFirstFrame(std::uint32_t& header) {
    // Headers that are usable but for the reserved frequency say "unsupported frequency" only
    // when they recur like frames: the same fixed fields again within a frame's reach, three
    // times in a row. Random bytes hold such lone headers every few dozen kilobytes.
    bool sawReservedFrequency = false;
    std::uint32_t reservedPattern = 0;
    std::uint32_t reservedAt = 0;
    int reservedRun = 0;
    std::uint32_t h = 0;
    while (readHeaderWord(h, false)) {
        const std::uint32_t candidate = position - 4;
        // Until a candidate is taken, no frame has been counted.
        frameNumber = -1;
        maxFrameNumber = -1;
        bool take = false;
        if (isUsableHeader(h)) {
            FrameHeader probe;
            probe.decode(h);
            const std::uint32_t next = candidate + probe.bodyLength + 4;
            // A lone 0xFFF in a tag or in junk is rarely followed by another header exactly
            // one frame length later; a real first frame is, unless the file ends first.
            take = next + 4 > audioEnd() || plausibleNextHeader(next, h);
        } else if (isFreeFormatHeader(h)) {
            lastHeader = candidate;
            take = freeFormatLengthFor(h) != 0;
        } else if (isUsableHeader((h & ~0xC00u) | 0x400u)) {
            // Usable but for the reserved frequency. Padding, private bit, mode extension and
            // the flags may change from frame to frame; the rest may not.
            const std::uint32_t pattern = h & 0xFFFEF0C0u;
            constexpr std::uint32_t kReach = 4096; // more than the longest frame
            if (reservedRun > 0 && candidate - reservedAt <= kReach) {
                if (pattern == reservedPattern) {
                    reservedAt = candidate;
                    if (++reservedRun >= 3) sawReservedFrequency = true;
                }
                // Another pattern inside a frame is a chance match in its data: ignored.
            } else {
                reservedPattern = pattern;
                reservedAt = candidate;
                reservedRun = 1;
            }
        }
        if (take) {
            frameNumber = 0;
            maxFrameNumber = 0;
            firstFrame = candidate;
            header = h;
            return FrameResult::Ok;
        }
        position = candidate + 1;
    }
    frameNumber = -1;
    maxFrameNumber = -1;
    return sawReservedFrequency ? FrameResult::UnsupportedFrequency : FrameResult::EndOfStream;
}

bool MpegStream::nextHeader(FrameHeader& header, std::uint32_t& h) {
    FrameHeader candidate;
    for (;;) {
        if (!readHeaderWord(h, true)) return false;
        // A free-format frame only in a stream that began with one, at the length found then:
        // a measurement here would take to any pattern that repeats in frame data.
        if (candidate.decode(h, knownFreeFormatLength(h))) {
            // A frame of the format read last is taken as it comes. One of another version,
            // layer, sampling frequency or channel count only when it is followed, exactly
            // where its length ends, by another frame of its format (by two when it was found
            // after skipped bytes rather than where the frame before it ended) or by the end
            // of the audio: a chance 0xFFF in frame data almost never is.
            if (formatOf(h) == (syncPattern | (syncMono ? 0xC0u : 0u))) break;
            if (confirmedByNextFrames(lastHeader, candidate,
                                      lastHeader == expectedHeader ? 1 : 2)) {
                lockSync(h);
                break;
            }
        }
        // Not a frame we can size or take: junk, and the search goes on one byte further.
        --frameNumber;
        position -= 3;
    }
    header = candidate;
    expectedHeader = lastHeader + header.bodyLength + 4;
    return true;
}

bool MpegStream::skipVbrHeaderFrame(const FrameHeader& header) {
    const std::uint32_t length = header.bodyLength + 4;
    std::uint8_t frame[FRAME_BUFFER_BYTES + 4];
    if (length > sizeof frame || std::uint64_t(lastHeader) + length > endOfAudio ||
        !bytesAt(lastHeader, frame, length) || !readVbrHeader(frame, length, header, vbr))
        return false;
    hasVbr = true;
    // The audio, its frame numbers and its length all begin behind this frame.
    position = lastHeader + length;
    expectedHeader = position;
    firstFrame = position;
    frameNumber = -1;
    maxFrameNumber = -1;
    return true;
}

FrameResult MpegStream::readFrame(FrameHeader& header, Crc16*& crc) {
    crc = nullptr;
    std::uint32_t h = 0;
    if (!syncLocked) {
        if (const FrameResult r = findFirstFrame(h); r != FrameResult::Ok) return r;
        lockSync(h);
        syncLocked = true;
        header.decode(h, freeFormatLengthFor(h));
        expectedHeader = lastHeader + header.bodyLength + 4;
        if (skipVbrHeaderFrame(header) && !nextHeader(header, h)) return FrameResult::EndOfStream;
        firstAudioHeader = h;
    } else if (!nextHeader(header, h)) {
        return FrameResult::EndOfStream;
    }
    expectedHeader = lastHeader + header.bodyLength + 4;
    if (!readBody(header.bodyLength)) return FrameResult::EndOfStream;
    if (header.protectionBit == 0) {
        header.storedCrc = static_cast<std::int16_t>(bits.getBits(16));
        // Every protected frame starts its own register, so header bits fed by frames that
        // were never compared (the first frame, frames read while seeking) cannot spoil it.
        hasCrcRegister = true;
        crcValue = 0xFFFF;
        crc16Update(crcValue, h & 0xFFFF, 16);
        crc = &crcValue;
    }
    recordFrame(header);
    return FrameResult::Ok;
}

void MpegStream::recordFrame(const FrameHeader& header) {
    // Only the next frame in order extends the index; frames read again after a seek back
    // are in it already.
    if (frameNumber != indexedFrames) return;
    if (frameNumber % INDEX_STEP == 0) indexOffsets.push_back(lastHeader);
    ++indexedFrames;
    indexEnd = lastHeader + 4 + header.bodyLength;
}

bool MpegStream::seeksByIndex() const {
    const bool at44k = ((firstAudioHeader >> 10) & 3) == 0;
    // Free-format frames differ by their padding at any frequency.
    return at44k || isFreeFormatHeader(firstAudioHeader) ||
           (hasVbr && vbr.kind != VbrHeader::Kind::Info);
}

bool MpegStream::frameCountFromHeader() const {
    if (!hasVbr || vbr.frames == 0) return false;
    // More frames than even the shortest frames of this kind could fill the audio with is a
    // corrupt count.
    FrameHeader shortest;
    if (!shortest.decode((firstAudioHeader & ~0xF200u) | 0x1000u)) return false;
    return vbr.frames <= audioBytes() / (shortest.bodyLength + 4) + 1;
}

std::uint32_t MpegStream::frameCount() const {
    if (frameCountFromHeader()) return vbr.frames;
    FrameHeader first;
    return first.decode(firstAudioHeader, knownFreeFormatLength(firstAudioHeader))
               ? first.estimatedFrameCount(audioBytes())
               : 0;
}

bool MpegStream::seekToFrame(std::int32_t n, FrameHeader& header) {
    if (!syncLocked || n < 0) return false;
    if (seeksByIndex()) return seekIndexed(n, header);
    return seekConstant(n, header.bodyLength);
}

} // namespace tarvik
