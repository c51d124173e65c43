/*
 * Reads whole regular files, and replaces files by writing a temporary copy and renaming it over
 * the target. readExistingFile tells a missing file from an unreadable one, and readRegularFile
 * reduces that to a bool. replaceFile resolves a symbolic link, keeps the target's permission
 * bits, then writes, syncs and renames.
 */
#include "platform/ReplaceFile.h"

#include "common/FileDescriptor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

std::string describe(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

} // namespace

FileReadResult readExistingFile(const std::string& path, std::string& contents,
                                std::string* errorText) {
    contents.clear();
    auto unreadable = [&](const std::string& why) {
        contents.clear();
        if (errorText != nullptr) *errorText = path + ": " + why;
        return FileReadResult::Unreadable;
    };
    // O_NONBLOCK makes opening a FIFO return at once; the fstat check below then refuses it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return errno == ENOENT ? FileReadResult::Missing : unreadable(std::strerror(errno));
    struct stat info {};
    if (fstat(file.get(), &info) != 0) return unreadable(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return unreadable("not a regular file");
    char buffer[8192];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unreadable(std::strerror(errno));
        if (got == 0) return FileReadResult::Read;
        contents.append(buffer, static_cast<size_t>(got));
    }
}

bool readRegularFile(const std::string& path, std::string& contents) {
    return readExistingFile(path, contents) == FileReadResult::Read;
}

bool replaceFile(const std::string& path, const std::string& text, std::string* errorText) {
    auto fail = [&](const std::string& what, int error) {
        if (errorText != nullptr) *errorText = describe(what, error);
        return false;
    };
    std::string target = path;
    mode_t mode = 0644;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        // The link itself stays, and realpath gives the file it points to; if realpath fails, the
        // link path is replaced as it is.
        if (realpath(path.c_str(), resolved) != nullptr) target = resolved;
    }
    if (stat(target.c_str(), &info) == 0) mode = info.st_mode & 07777;

    // The temporary file sits beside the target, so rename stays within one file system and swaps
    // the name in one step.
    std::string temporary = target + ".XXXXXX";
    FileDescriptor file(mkstemp(temporary.data()));
    if (file.get() < 0) return fail(target, errno);
    auto discard = [&](int error) {
        file.close();
        ::unlink(temporary.c_str());
        return fail(target, error);
    };
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t put = ::write(file.get(), data, left);
        if (put < 0 && errno == EINTR) continue;
        // A write of 0 bytes is reported as EIO, so the loop cannot spin.
        if (put <= 0) return discard(put < 0 ? errno : EIO);
        data += put;
        left -= static_cast<size_t>(put);
    }
    // mkstemp creates the file with mode 0600, so the kept mode is set here. fsync puts the data
    // on disk before rename makes it visible.
    if (fchmod(file.get(), mode) != 0 || fsync(file.get()) != 0) return discard(errno);
    if (!file.close()) {
        int error = errno;
        ::unlink(temporary.c_str());
        return fail(target, error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return fail(target, error);
    }
    return true;
}

} // namespace tarvik
