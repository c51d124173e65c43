/*
 * Provides the shared helpers of the fuzz entries. fuzzCheck prints the broken invariant to stderr
 * and aborts. MemoryFile wraps an anonymous memfd that code taking a path can open through
 * /proc/self/fd. scratchFolder makes one temporary folder per process on first use and deletes it
 * with its contents at exit.
 */
#include "ScratchFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

void fuzzCheck(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

MemoryFile::MemoryFile(const char* name) {
    fd = ::memfd_create(name, MFD_CLOEXEC);
    fuzzCheck(fd >= 0, "memfd_create");
    filePath = "/proc/self/fd/" + std::to_string(fd);
}

MemoryFile::~MemoryFile() {
    if (fd >= 0) ::close(fd);
}

void MemoryFile::assign(const std::uint8_t* data, std::size_t size) {
    // Truncating first ensures a shorter input leaves no tail of the previous one.
    fuzzCheck(::ftruncate(fd, 0) == 0, "truncate the memory file");
    std::size_t done = 0;
    while (done < size) {
        // pwrite may write only part of the data, so the loop continues from the offset reached. A
        // zero-byte write aborts rather than spinning.
        const ssize_t put = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        fuzzCheck(put > 0, "write the memory file");
        done += static_cast<std::size_t>(put);
    }
}

std::string MemoryFile::contents() const {
    std::string bytes;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        // pread reads from an explicit offset, so the descriptor's own file position stays
        // untouched.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        fuzzCheck(got >= 0, "read the memory file");
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return bytes;
}

namespace {

struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        // /dev/shm keeps the many small writes of a campaign off the disk where it exists.
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/tarvik-fuzz-XXXXXX";
        fuzzCheck(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

const std::string& scratchFolder() {
    // The function-local static is built on the first call, and its destructor removes the folder
    // tree at process exit.
    static ScratchFolder folder;
    return folder.path;
}
