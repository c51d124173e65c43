#pragma once

#include <fstream>
#include <iterator>
#include <string>

// The whole file at `path` as bytes, in the container a test works with (std::string,
// std::vector<unsigned char>, std::vector<std::uint8_t>, ...); empty when it cannot be read.
template <class Bytes = std::string> Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file at `path` by `bytes` (any contiguous container of bytes).
template <class Bytes>
requires requires(const Bytes& b) {
    b.data();
    b.size();
}
void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The same for text (string literals included).
inline void writeBytes(const std::string& path, const std::string& text) {
    writeBytes<std::string>(path, text);
}
