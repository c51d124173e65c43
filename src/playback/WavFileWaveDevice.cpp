#include <cerrno>
#include <cstring>

#include "playback/WaveDevices.h"

namespace tarvik {

namespace {

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A canonical 44-byte RIFF WAVE header for 16-bit PCM.
void makeHeader(std::uint8_t (&h)[44], const WaveFormat& format, std::uint32_t dataBytes) {
    const std::uint32_t blockAlign = format.bytesPerFrame();
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, format.channels);
    put32(h + 24, format.sampleRate);
    put32(h + 28, format.sampleRate * blockAlign);
    put16(h + 32, blockAlign);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

} // namespace

WavFileWaveDevice::~WavFileWaveDevice() {
    close();
}

bool WavFileWaveDevice::open(const WaveFormat& f) {
    std::lock_guard lock(mutex);
    closeLocked();
    failureText.clear();
    file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    format = f;
    dataBytes = 0;
    std::uint8_t header[44];
    makeHeader(header, format, 0);
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
        std::fclose(file);
        file = nullptr;
        return false;
    }
    return true;
}

bool WavFileWaveDevice::isOpen() const {
    std::lock_guard lock(mutex);
    return file != nullptr;
}

WaveDevice::Ticket WavFileWaveDevice::queue(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard lock(mutex);
    // After a failed write nothing more is written: a file with a gap would be worse than a
    // short one.
    if (file && bytes > 0 && failureText.empty()) {
        if (std::fwrite(data, 1, bytes, file) == bytes)
            dataBytes += bytes;
        else
            failLocked();
    }
    return ++lastTicket;
}

bool WavFileWaveDevice::waitDone(Ticket, std::chrono::milliseconds) {
    return true;
}

// What was queued has already been written, so there is nothing left to discard.
void WavFileWaveDevice::reset() {}

void WavFileWaveDevice::pause() {
    std::lock_guard lock(mutex);
    paused = true;
}

void WavFileWaveDevice::resume() {
    std::lock_guard lock(mutex);
    paused = false;
}

bool WavFileWaveDevice::isPaused() const {
    std::lock_guard lock(mutex);
    return paused;
}

void WavFileWaveDevice::close() {
    std::lock_guard lock(mutex);
    closeLocked();
    paused = false;
}

void WavFileWaveDevice::closeLocked() {
    if (!file) return;
    // RIFF sizes are 32-bit; a longer recording keeps its samples with the largest sizes.
    const std::uint32_t size = dataBytes > 0xFFFFFFFFull - 36
                                   ? static_cast<std::uint32_t>(0xFFFFFFFFull - 36)
                                   : static_cast<std::uint32_t>(dataBytes);
    std::uint8_t header[44];
    makeHeader(header, format, size);
    // The sizes are written last and the close flushes what is buffered: either can fail.
    errno = 0;
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, file) != sizeof header || std::fflush(file) != 0)
        failLocked();
    if (std::fclose(file) != 0 && failureText.empty()) failLocked();
    file = nullptr;
}

void WavFileWaveDevice::failLocked() {
    if (failureText.empty())
        failureText = path + ": " + (errno ? std::strerror(errno) : "write error");
}

std::string WavFileWaveDevice::failure() const {
    std::lock_guard lock(mutex);
    return failureText;
}

std::string WavFileWaveDevice::name() const {
    return "wav:" + path;
}

} // namespace tarvik
