#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace tarvik {

// Owns one open file descriptor and closes it once.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : handle(fd) {}
    ~FileDescriptor() {
        if (handle >= 0) ::close(handle);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : handle(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            handle = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return handle; }
    explicit operator bool() const { return handle >= 0; }
    // Hands the descriptor to a new owner (fdopen, for one).
    int release() { return std::exchange(handle, -1); }
    // Closing can report a late write error (network folders); a writer must hear of it.
    bool close() {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int handle = -1;
};

// Opens only regular files: a FIFO or device named by mistake must not block the player or be
// written to, and O_NONBLOCK keeps even the open of a FIFO from waiting for a writer. An empty
// descriptor (errno set) for anything else; `info` receives the file's status when given.
inline FileDescriptor openRegularFile(const std::string& path, int flags,
                                      struct stat* info = nullptr) {
    FileDescriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fd;
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return FileDescriptor();
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return FileDescriptor();
    }
    if (info) *info = status;
    return fd;
}

} // namespace tarvik
