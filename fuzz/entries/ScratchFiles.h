#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Aborts with the message when the condition is false: libFuzzer reports the abort as a
// finding, and the replay test fails on it.
void fuzzCheck(bool condition, const char* what);

// A file that lives in memory (memfd) but has a path, because the readers under test open
// files by name. Rewritten for every input; nothing touches the disk.
class MemoryFile {
  public:
    explicit MemoryFile(const char* name);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void assign(const std::uint8_t* data, std::size_t size);
    std::string contents() const;
    const std::string& path() const { return filePath; }

  private:
    int fd = -1;
    std::string filePath;
};

// A private folder for readers that need a real directory (rename into place), removed with
// everything in it when the process ends.
const std::string& scratchFolder();
