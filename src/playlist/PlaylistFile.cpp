#include "playlist/PlaylistFile.h"

#include "common/FileDescriptor.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Only regular files are read: a FIFO or device named as a playlist must not block the window.
FilePointer openForReading(const std::string& path) {
    FileDescriptor fd = openRegularFile(path, O_RDONLY);
    if (!fd) return nullptr;
    std::FILE* file = fdopen(fd.get(), "rb");
    if (file != nullptr) fd.release();
    return FilePointer(file);
}

// One line without its line end, cut to `limit` characters; the rest of an over-long line is
// skipped so that it is never read as a line of its own. False at the end of the file.
bool readLine(std::FILE* file, std::string& line, std::size_t limit = MAX_PLAYLIST_LINE_LENGTH) {
    line.clear();
    bool any = false;
    std::size_t length = 0;
    int c;
    while ((c = std::getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        // One byte beyond the limit is kept so that a CR of a CR LF end can still be seen.
        if (length <= limit) line.push_back(static_cast<char>(c));
        ++length;
    }
    if (!any) return false;
    if (length <= limit + 1 && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > limit) line.resize(limit);
    // A NUL byte ends the text, as it would in any path handed to the system.
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    return true;
}

// Cuts at a byte limit without splitting a UTF-8 sequence, so the title stays displayable.
std::string cutTitle(const std::string& text) {
    if (text.size() <= MAX_PLAYLIST_TITLE_LENGTH) return text;
    std::size_t end = MAX_PLAYLIST_TITLE_LENGTH;
    std::size_t back = 0;
    while (end > 0 && back < 3 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
        --end;
        ++back;
    }
    if ((static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        end = MAX_PLAYLIST_TITLE_LENGTH; // not UTF-8 after all: keep every byte that fits
    return text.substr(0, end);
}

bool storableInLine(const std::string& entry) {
    return entry.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool endsWithNoCase(const std::string& text, const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length &&
           strncasecmp(text.c_str() + text.size() - length, suffix, length) == 0;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A scheme of letters, digits, "+", "-" and "." before "://": a network address (or a
// file URL), never a file name, even though "http:" could be a folder's name.
std::size_t urlSchemeLength(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    std::size_t i = 1;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                               text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    return text.compare(i, 3, "://") == 0 ? i : 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path a file URL names ("file:///music/a%20b.mp3", "file://localhost/..."); empty
// when it names another host. A decoded NUL or line end, which no list entry can hold, is
// left encoded, so the path names no file and is reported as skipped.
std::string fileUrlPath(const std::string& url) {
    std::string rest = url.substr(std::strlen("file://"));
    if (startsWithNoCase(rest, "localhost/")) rest.erase(0, std::strlen("localhost"));
    if (rest.empty() || rest[0] != '/') return std::string();
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
            hexValue(rest[i + 2]) >= 0) {
            const char byte = static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            if (byte == '\0' || byte == '\r' || byte == '\n') {
                path.push_back(rest[i]);
                continue;
            }
            path.push_back(byte);
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    return path;
}

// Takes the entries of an imported (M3U or PLS) list: relative paths are meant from the list's
// own folder, file URLs are local paths, other URLs are counted and reported once at the end.
class ImportedEntries {
  public:
    ImportedEntries(const std::string& listPath, const PlaylistEntryCheck& isValidEntry,
                    const PlaylistMessageHandler& showMessage, PlaylistFileContents& contents)
        : isValid(isValidEntry), tell(showMessage), contents(contents) {
        const std::size_t slash = listPath.rfind('/');
        if (slash != std::string::npos) folder = listPath.substr(0, slash + 1);
    }

    bool full() const {
        return static_cast<int>(contents.entries.size()) >= MAX_PLAYLIST_FILE_ENTRIES;
    }

    void add(const std::string& written) {
        if (written.empty() || full()) return;
        std::string path = written;
        const std::size_t scheme = urlSchemeLength(written);
        if (scheme != 0) {
            if (scheme != 4 || !startsWithNoCase(written, "file")) {
                ++urls;
                return;
            }
            path = fileUrlPath(written);
            if (path.empty()) {
                ++urls;
                return;
            }
        } else if (path[0] != '/') {
            path = folder + path;
        }
        if (accept(path)) return;
        // Lists written on Windows separate folders with backslashes.
        if (scheme == 0 && written[0] != '/' && written.find('\\') != std::string::npos) {
            std::string slashed = path;
            for (std::size_t i = folder.size(); i < slashed.size(); ++i)
                if (slashed[i] == '\\') slashed[i] = '/';
            if (accept(slashed)) return;
        }
        message(OPEN_PLAYLIST_CAPTION, SKIPPED_BAD_FILE_PREFIX + path);
    }

    // The one message for every network address the list held.
    void finish() {
        if (urls == 0) return;
        message(OPEN_PLAYLIST_CAPTION, SKIPPED_URLS_PREFIX + std::to_string(urls) +
                                           (urls == 1 ? SKIPPED_URL_SUFFIX : SKIPPED_URLS_SUFFIX));
    }

  private:
    bool accept(const std::string& path) {
        if (isValid && !isValid(path)) return false;
        contents.entries.push_back(path);
        return true;
    }
    void message(const char* caption, const std::string& text) {
        if (tell) tell(caption, text);
    }

    const PlaylistEntryCheck& isValid;
    const PlaylistMessageHandler& tell;
    PlaylistFileContents& contents;
    std::string folder;
    int urls = 0;
};

// Hands over the lines of an imported list until `take` returns false: a UTF-8 byte-order
// mark before the first is dropped, and so are the blanks around each. A lone CR ends a line
// too (lists from old Macintosh programs).
template <typename Take> void readImportedLines(std::FILE* file, Take take) {
    std::string line;
    bool first = true;
    while (readLine(file, line, MAX_IMPORTED_LINE_LENGTH)) {
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t end = line.find('\r', start);
            if (end == std::string::npos) end = line.size();
            if (!take(trimmed(line.substr(start, end - start)))) return;
            start = end + 1;
        }
    }
}

// M3U and M3U8: one path or URL per line; "#" lines are comments or directives. Of these only
// "#PLAYLIST:" (the list's title) is used: "#EXTINF" titles are ignored, because the window
// names each song from its own tags.
void readM3u(std::FILE* file, ImportedEntries& entries, PlaylistFileContents& contents) {
    readImportedLines(file, [&](const std::string& line) {
        if (line.empty()) return true;
        if (line[0] != '#') {
            entries.add(line);
        } else if (startsWithNoCase(line, "#PLAYLIST:")) {
            const std::string name = trimmed(line.substr(std::strlen("#PLAYLIST:")));
            if (!name.empty()) contents.title = cutTitle(name);
        }
        return !entries.full();
    });
}

// PLS: "FileN=path" lines, taken in the order of N (which is the list's order even when the
// lines stand otherwise); "TitleN", "LengthN" and the rest are not needed. Only the 511 lowest
// numbers are kept while reading, so a huge file cannot take much memory.
void readPls(std::FILE* file, ImportedEntries& entries) {
    std::map<unsigned long, std::string> files;
    readImportedLines(file, [&](const std::string& line) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || !startsWithNoCase(line, "file")) return true;
        const std::string digits = trimmed(line.substr(4, equals - 4));
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return true;
        const unsigned long number = std::stoul(digits);
        if (files.size() >= static_cast<std::size_t>(MAX_PLAYLIST_FILE_ENTRIES) &&
            files.find(number) == files.end()) {
            if (number > files.rbegin()->first) return true;
            files.erase(std::prev(files.end()));
        }
        files[number] = trimmed(line.substr(equals + 1));
        return true;
    });
    for (const auto& [number, path] : files)
        entries.add(path);
}

} // namespace

PlaylistFormat playlistFormatOf(const std::string& path) {
    if (endsWithNoCase(path, ".m3u") || endsWithNoCase(path, ".m3u8")) return PlaylistFormat::M3u;
    if (endsWithNoCase(path, ".pls")) return PlaylistFormat::Pls;
    return PlaylistFormat::Mpl;
}

bool readPlaylistFile(const std::string& path, const PlaylistEntryCheck& isValidEntry,
                      const PlaylistMessageHandler& showMessage, PlaylistFileContents& contents) {
    contents = PlaylistFileContents{};
    FilePointer file = openForReading(path);
    if (!file) return false;
    const PlaylistFormat format = playlistFormatOf(path);
    if (format != PlaylistFormat::Mpl) {
        ImportedEntries entries(path, isValidEntry, showMessage, contents);
        if (format == PlaylistFormat::M3u)
            readM3u(file.get(), entries, contents);
        else
            readPls(file.get(), entries);
        entries.finish();
        return true;
    }
    auto tell = [&](const char* caption, const std::string& text) {
        if (showMessage) showMessage(caption, text);
    };
    std::string line;
    while (static_cast<int>(contents.entries.size()) < MAX_PLAYLIST_FILE_ENTRIES &&
           readLine(file.get(), line)) {
        const char kind = line.empty() ? '\0' : line[0];
        switch (kind) {
        case '!':
            tell(PLAYLIST_NOTE_CAPTION, line.substr(1));
            break;
        case '#':
            break;
        case '$': {
            const char mode = line.size() > 1 ? line[1] : '\0';
            if (mode == 'L' || mode == 'l') {
                contents.repeatMode = REPEAT_PLAYLIST;
            } else if (mode == 'N' || mode == 'n') {
                contents.repeatMode = REPEAT_OFF;
            } else if (mode == 'S' || mode == 's') {
                contents.repeatMode = REPEAT_SHUFFLE;
            } else {
                contents.repeatMode = REPEAT_OFF;
                tell(PLAYLIST_SYNTAX_CAPTION, PLAYLIST_INVALID_MODE_TEXT);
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
                tell(OPEN_PLAYLIST_CAPTION, SKIPPED_BAD_FILE_PREFIX + line);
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
    static constexpr char EXTENSION[] = ".mpl";
    const std::size_t length = sizeof EXTENSION - 1;
    if (chosenName.size() >= length &&
        strncasecmp(chosenName.c_str() + chosenName.size() - length, EXTENSION, length) == 0)
        return chosenName;
    return chosenName + EXTENSION;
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
    if (repeatMode == REPEAT_SHUFFLE && count > 0) return drawShuffleIndex(count, draw);
    return 0;
}

} // namespace tarvik
