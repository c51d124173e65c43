/*
 * Keeps a per-user count of running players in a small text file. Each access goes through a
 * LockedFile, which holds an exclusive flock until it is destroyed. update reads the number,
 * applies the change and writes the result while one LockedFile lives, so players starting at once
 * take turns. find opens without creating, so checking an absent atom never makes one.
 */
#include "platform/InstanceAtom.h"

#include "common/FileDescriptor.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

// Holds the atom file open and exclusively locked for one read-change-write.
class LockedFile {
  public:
    // Closing the file lets the lock go.
    LockedFile(const std::string& path, bool create)
        : file(::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600)) {
        // flock waits for other holders; if it fails, the descriptor is closed so ok() reports
        // false.
        if (file && ::flock(file.get(), LOCK_EX) != 0) file.close();
    }

    bool ok() const { return bool(file); }
    int read() const {
        char text[32] = {};
        const ssize_t got = ::pread(file.get(), text, sizeof text - 1, 0);
        if (got <= 0) return 0;
        const long value = std::strtol(text, nullptr, 10);
        // Text that is not a number, or lies outside 1..999999, reads as 0.
        return value > 0 && value < 1000000 ? static_cast<int>(value) : 0;
    }
    void write(int count) const {
        const std::string text = std::to_string(count) + "\n";
        // Truncating first keeps a shorter number from leaving old digits, e.g. 10 down to 9.
        if (::ftruncate(file.get(), 0) == 0)
            (void)!::pwrite(file.get(), text.data(), text.size(), 0);
    }

  private:
    FileDescriptor file;
};

} // namespace

std::string InstanceAtom::defaultPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
        return std::string(runtime) + "/tarvik.atom";
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && tmp[0] == '/' ? tmp : "/tmp";
    return folder + "/tarvik-" + std::to_string(::getuid()) + ".atom";
}

template <typename Change> int InstanceAtom::update(Change change) const {
    LockedFile file(filePath, true);
    if (!file.ok()) return -1;
    const int count = change(file.read());
    file.write(count);
    return count;
}

int InstanceAtom::find() const {
    LockedFile file(filePath, false);
    return file.ok() ? file.read() : 0;
}

bool InstanceAtom::add() {
    return update([](int count) { return count + 1; }) > 0;
}

void InstanceAtom::remove() {
    // find does not create the file, so removing from an absent atom leaves no file behind; a
    // count of 3 becomes 2.
    if (find() > 0) update([](int count) { return count > 0 ? count - 1 : 0; });
}

void InstanceAtom::removeAll() {
    if (find() > 0) update([](int) { return 0; });
}

} // namespace tarvik
