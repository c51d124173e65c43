#include "playlist/PlaylistFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Only regular files are read: a FIFO or device named as a playlist must not block the
// window, and O_NONBLOCK keeps even the open of a FIFO from waiting.
FilePointer openForReading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return FilePointer(file);
}

// One line without its line end, cut to 511 characters; the rest of an over-long line is
// skipped so that it is never read as a line of its own. False at the end of the file.
bool readLine(std::FILE* file, std::string& line) {
    line.clear();
    bool any = false;
    std::size_t length = 0;
    int c;
    while ((c = std::getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        // One byte beyond the limit is kept so that a CR of a CR LF end can still be seen.
        if (length <= kMaxPlaylistLineLength) line.push_back(static_cast<char>(c));
        ++length;
    }
    if (!any) return false;
    if (length <= kMaxPlaylistLineLength + 1 && !line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > kMaxPlaylistLineLength) line.resize(kMaxPlaylistLineLength);
    // A NUL byte ends the text, as it would in any path handed to the system.
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    return true;
}

// Cuts at a byte limit without splitting a UTF-8 sequence, so the title stays displayable.
std::string cutTitle(const std::string& text) {
    if (text.size() <= kMaxPlaylistTitleLength) return text;
    std::size_t end = kMaxPlaylistTitleLength;
    std::size_t back = 0;
    while (end > 0 && back < 3 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
        --end;
        ++back;
    }
    if ((static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        end = kMaxPlaylistTitleLength; // not UTF-8 after all: keep every byte that fits
    return text.substr(0, end);
}

bool storableInLine(const std::string& entry) {
    return entry.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

} // namespace

bool readPlaylistFile(const std::string& path, const PlaylistEntryCheck& isValidEntry,
                      const PlaylistMessageHandler& showMessage, PlaylistFileContents& contents) {
    contents = PlaylistFileContents{};
    FilePointer file = openForReading(path);
    if (!file) return false;
    auto tell = [&](const char* caption, const std::string& text) {
        if (showMessage) showMessage(caption, text);
    };
    std::string line;
    while (static_cast<int>(contents.entries.size()) < kMaxPlaylistFileEntries &&
           readLine(file.get(), line)) {
        const char kind = line.empty() ? '\0' : line[0];
        switch (kind) {
        case '!':
            tell(kPlaylistNoteCaption, line.substr(1));
            break;
        case '#':
            break;
        case '$': {
            const char mode = line.size() > 1 ? line[1] : '\0';
            if (mode == 'L' || mode == 'l') {
                contents.repeatMode = kRepeatPlaylist;
            } else if (mode == 'N' || mode == 'n') {
                contents.repeatMode = kRepeatOff;
            } else if (mode == 'S' || mode == 's') {
                contents.repeatMode = kRepeatShuffle;
            } else {
                contents.repeatMode = kRepeatOff;
                tell(kPlaylistSyntaxCaption, kPlaylistInvalidModeText);
            }
            break;
        }
        case '@':
            contents.title = cutTitle(line.substr(1));
            break;
        default:
            if (line.size() < 2) break;
            if (!isValidEntry || isValidEntry(line))
                contents.entries.push_back(line);
            else
                tell(kOpenPlaylistCaption, kSkippedBadFilePrefix + line);
            break;
        }
    }
    return true;
}

PlaylistWriteResult writePlaylistFile(const std::string& path,
                                      const std::vector<std::string>& entries) {
    PlaylistWriteResult result;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return result;
    std::string text = "!Tarvik Playlist\r\n#Created by Tarvik\r\n";
    // Where each entry line ends in the text, to count what really reached the disk.
    std::vector<std::size_t> lineEnds;
    for (const std::string& entry : entries) {
        if (entry.empty() || !storableInLine(entry)) continue;
        text += entry;
        text += "\r\n";
        lineEnds.push_back(text.size());
    }
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    if (::close(fd) != 0) ok = false;
    for (std::size_t end : lineEnds)
        if (end <= done) ++result.written;
    result.ok = ok;
    return result;
}

std::string playlistSaveName(const std::string& chosenName) {
    static constexpr char kExtension[] = ".mpl";
    const std::size_t length = sizeof kExtension - 1;
    if (chosenName.size() >= length &&
        strncasecmp(chosenName.c_str() + chosenName.size() - length, kExtension, length) == 0)
        return chosenName;
    return chosenName + kExtension;
}

std::string playlistWrittenText(int written) {
    return "Wrote " + std::to_string(written) + " songs to the playlist.";
}

ShuffleRandom::ShuffleRandom()
    : ShuffleRandom(
          static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count())) {}

int drawShuffleIndex(int count, const std::function<int()>& draw) {
    if (count <= 0) return 0;
    if (count - 1 >= 1023) return 1023;
    // Drawing again instead of taking a remainder keeps every entry equally likely; the
    // bound only protects against a source that never gives a small enough number.
    int value = 0;
    for (int tries = 0; tries < (1 << 20); ++tries) {
        value = draw();
        if (value >= 0 && value <= count - 1) return value;
    }
    return static_cast<int>(static_cast<unsigned>(value) % static_cast<unsigned>(count));
}

int playlistStartIndex(int32_t repeatMode, int count, const std::function<int()>& draw) {
    if (repeatMode == kRepeatShuffle && count > 0) return drawShuffleIndex(count, draw);
    return 0;
}
