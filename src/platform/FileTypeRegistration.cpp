/*
 * Registers this program per user for its audio and playlist types, and takes that registration
 * back. registerFileTypes builds a desktop entry from the packaged one, with the running path in
 * its Exec line. It writes that entry with the packaged MIME package and icon, puts our entry
 * first in mimeapps.list, then runs the database tools. unregisterFileTypes removes those files
 * and our entry, and refreshes the databases. mimeapps.list is handled as Line records that keep
 * their own endings, so joinLines gives back every untouched byte and only the [Default
 * Applications] section found by findDefaultsSection changes.
 */
#include "platform/FileTypeRegistration.h"

#include "platform/ConfigFolder.h"
#include "platform/PackagingFiles.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvik {

namespace {

constexpr std::string_view DEFAULTS_SECTION = "[Default Applications]";
// The two types whose defaults the mimeapps functions add and strip, handled in this order.
const char* const OUR_TYPES[] = {AUDIO_MIME_TYPE, PLAYLIST_MIME_TYPE};

// Strips spaces, tabs and CRs at both ends; an all-blank text gives an empty view, e.g. "  a b "
// gives "a b".
std::string_view trim(std::string_view text) {
    const char* blanks = " \t\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// ---- mimeapps.list, line by line, every line kept with its own ending ----

struct Line {
    std::string body;
    std::string end; // "\n", "\r\n", or "" for a last line without one
};

// Splits at each LF and moves a CR just before it into the ending: "a\r\nb" gives {"a","\r\n"} and
// {"b",""}. Empty text gives no lines, and text ending in LF gives no empty last line.
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t newline = text.find('\n', start);
        if (newline == std::string::npos) {
            lines.push_back({text.substr(start), ""});
            break;
        }
        // The newline > start test stops an empty line from taking the previous line's CR, or
        // reading before offset 0.
        size_t bodyEnd = newline > start && text[newline - 1] == '\r' ? newline - 1 : newline;
        lines.push_back(
            {text.substr(start, bodyEnd - start), text.substr(bodyEnd, newline + 1 - bodyEnd)});
        start = newline + 1;
    }
    return lines;
}

// The inverse of splitLines: joinLines(splitLines(t)) equals t for any t, which is what keeps
// untouched lines byte for byte.
std::string joinLines(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines)
        text += line.body + line.end;
    return text;
}

bool isSectionHeader(const Line& line) {
    return trim(line.body).starts_with('[');
}

// The range of lines after the [Default Applications] header, up to the next header.
struct Section {
    size_t header = std::string::npos;
    size_t end = 0;
};

// Only the first header that trims to [Default Applications] counts. The section runs to the next
// line starting with '[' or to the file's end. Without a header, header stays npos.
Section findDefaultsSection(const std::vector<Line>& lines) {
    Section section;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (section.header == std::string::npos) {
            if (trim(lines[i].body) == DEFAULTS_SECTION) section.header = i;
        } else if (isSectionHeader(lines[i])) {
            section.end = i;
            return section;
        }
    }
    section.end = lines.size();
    return section;
}

// Where the value of "type = value" starts, when the line is an entry of that type.
std::optional<size_t> valueStart(const Line& line, std::string_view type) {
    // Only the text before the first '=' is the key, compared after trimming. For "audio/mpeg =
    // a;" the '=' is at 11 and the value starts at 13.
    size_t equals = line.body.find('=');
    if (equals == std::string::npos || trim(std::string_view(line.body).substr(0, equals)) != type)
        return std::nullopt;
    size_t start = line.body.find_first_not_of(" \t", equals + 1);
    // An entry with nothing after '=' gives the line's end, so an insert there appends.
    return start == std::string::npos ? line.body.size() : start;
}

// The text before the first ';' (all of it without one), trimmed: " a.desktop ;b" gives
// "a.desktop".
std::string firstListItem(std::string_view value) {
    return std::string(trim(value.substr(0, value.find(';'))));
}

// The list without our desktop entry. The usual case, ours standing first as registration
// put it, takes off exactly the bytes registration added.
std::string withoutOurEntry(std::string value) {
    const std::string ours = std::string(DESKTOP_ENTRY_ID) + ";";
    // Dropping the exact prefix first keeps the rest byte for byte, and the loop then catches
    // copies elsewhere. For example, "org.tarvik.Tarvik.desktop;a.desktop;" loses its prefix, the
    // loop finds no other copy, and "a.desktop;" comes back.
    if (value.starts_with(ours)) value.erase(0, ours.size());
    std::string kept;
    size_t start = 0;
    bool changed = false;
    // The <= visits the empty item after a trailing ';', which appends nothing; a last item
    // without ';' is kept without one.
    while (start <= value.size()) {
        size_t semicolon = value.find(';', start);
        size_t stop = semicolon == std::string::npos ? value.size() : semicolon;
        std::string_view item(value.data() + start, stop - start);
        if (trim(item) == DESKTOP_ENTRY_ID)
            changed = true;
        else
            kept.append(item).append(semicolon == std::string::npos ? "" : ";");
        if (semicolon == std::string::npos) break;
        start = semicolon + 1;
    }
    return changed ? kept : value;
}

// ---- files and tools ----

bool writeWholeFile(const std::string& path, std::string_view text, std::string* errorText) {
    // The parent folder is prepared by ensureConfigFolder before replaceFile writes; if that
    // fails, nothing is written.
    std::string folder = path.substr(0, path.rfind('/'));
    return ensureConfigFolder(folder, errorText) && replaceFile(path, std::string(text), errorText);
}

// True when the file is gone afterwards; `removed` says whether it was there.
bool removeFile(const std::string& path, bool& removed, std::string* errorText) {
    // A missing file counts as gone: ENOENT gives true with removed false, which later tells
    // callers to skip the database refresh.
    removed = ::unlink(path.c_str()) == 0;
    if (removed || errno == ENOENT) return true;
    if (errorText != nullptr) *errorText = path + ": " + std::strerror(errno);
    return false;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        folders = colon == std::string_view::npos ? "" : folders.substr(colon + 1);
        // Empty PATH elements are skipped rather than read as the current folder; the first
        // executable match is returned.
        if (folder.empty()) continue;
        std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs an installed database tool on a folder, quietly. A tool that is not installed is no
// failure: the desktop then reads the files themselves.
bool refreshDatabase(const std::string& tool, const std::string& folder, std::string* errorText) {
    std::string program = findProgram(tool);
    if (program.empty()) return true;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard input, output and error all go to /dev/null, so the tool neither reads
    // the terminal nor prints to it.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    std::vector<char*> argv = {program.data(), const_cast<char*>(folder.c_str()), nullptr};
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    bool ok = spawned == 0;
    if (ok) {
        // Waits again when a signal interrupts waitpid.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Only a normal exit with status 0 counts as success; a tool killed by a signal fails.
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok && errorText != nullptr) *errorText = tool + " " + folder + " failed";
    return ok;
}

// Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx take 0 to 3 continuation bytes, each
// 10xxxxxx; any other lead byte fails.
bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int follow = c < 0x80         ? 0
                     : (c >> 5) == 6  ? 1
                     : (c >> 4) == 14 ? 2
                     : (c >> 3) == 30 ? 3
                                      : -1;
        // A sequence cut off by the end of the text fails, e.g. a two-byte lead as the last byte.
        if (follow < 0 || i + static_cast<size_t>(follow) >= text.size()) return false;
        for (int k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) >> 6) != 2)
                return false;
        i += static_cast<size_t>(follow) + 1;
    }
    return true;
}

// One argument of an Exec line: quoted when it holds a reserved character, then escaped once
// more because the whole value is a desktop-entry string.
std::string execArgument(const std::string& argument) {
    // Characters that force quoting; a path with none, such as /usr/bin/tarvik, is written as it
    // is.
    const std::string_view reserved = " \t\"'\\><~|&;$*?#()`";
    std::string quoted = argument;
    if (argument.find_first_of(reserved) != std::string::npos) {
        quoted = "\"";
        for (char c : argument) {
            // Inside double quotes only these four stay special, so each gets a backslash.
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    // Example: /my$dir/x is quoted with a backslash before $, and this pass doubles that
    // backslash, so the file holds "/my\\$dir/x".
    std::string escaped;
    for (char c : quoted) {
        if (c == '%') escaped += '%';   // a literal percent sign, not a field code
        if (c == '\\') escaped += '\\'; // the string-level escape
        escaped += c;
    }
    return escaped;
}

} // namespace

FileTypeFolders FileTypeFolders::fromEnvironment() {
    return {xdgBaseFolder("XDG_DATA_HOME", ".local/share"),
            xdgBaseFolder("XDG_CONFIG_HOME", ".config")};
}

std::string FileTypeFolders::desktopEntryPath() const {
    return dataHome + "/applications/" + DESKTOP_ENTRY_ID;
}
std::string FileTypeFolders::mimePackagePath() const {
    return dataHome + "/mime/packages/tarvik.xml";
}
std::string FileTypeFolders::iconPath() const {
    return dataHome + "/icons/hicolor/scalable/apps/tarvik.svg";
}
std::string FileTypeFolders::mimeappsPath() const {
    return configHome + "/mimeapps.list";
}

std::string runningProgramPath() {
    char buffer[PATH_MAX];
    // readlink adds no NUL, so only the returned length is used; an error or empty result gives
    // "".
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    std::string path(buffer, static_cast<size_t>(length));
    // The kernel marks a program whose file was replaced after it started.
    const std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

std::optional<std::string> desktopEntryText(const std::string& programPath) {
    // A relative path or invalid UTF-8 gets no entry.
    if (!programPath.starts_with('/') || !isValidUtf8(programPath)) return std::nullopt;
    // Control bytes and DEL are refused, since a line break would split the Exec line.
    for (char c : programPath)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    std::string text;
    for (const Line& line : splitLines(std::string(packagedDesktopEntry()))) {
        // Each Exec= line of the packaged entry is rebuilt and keeps its own line ending; every
        // other line is copied as it is.
        if (line.body.starts_with("Exec="))
            text += "Exec=" + execArgument(programPath) + " %f" + line.end;
        else
            text += line.body + line.end;
    }
    return text;
}

std::string mimeappsWithOurDefaults(const std::string& text) {
    std::vector<Line> lines = splitLines(text);
    Section section = findDefaultsSection(lines);
    // A missing section is appended at the end, after giving an unterminated last line its LF; it
    // then spans just the header.
    if (section.header == std::string::npos) {
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = "\n";
        lines.push_back({std::string(DEFAULTS_SECTION), "\n"});
        section = {lines.size() - 1, lines.size()};
    }
    for (const char* type : OUR_TYPES) {
        bool found = false;
        // Only the first entry of a type is looked at. When ours already leads its list the line
        // stays as it is, so registering twice changes nothing.
        for (size_t i = section.header + 1; i < section.end && !found; ++i) {
            std::optional<size_t> start = valueStart(lines[i], type);
            if (!start) continue;
            found = true;
            if (firstListItem(std::string_view(lines[i].body).substr(*start)) != DESKTOP_ENTRY_ID)
                lines[i].body.insert(*start, std::string(DESKTOP_ENTRY_ID) + ";");
        }
        if (found) continue;
        // After the section's last entry, so a blank line before the next section stays put.
        size_t at = section.end;
        // Steps back over blank lines, but never above the first line after the header, so at - 1
        // is at least the header.
        while (at > section.header + 1 && trim(lines[at - 1].body).empty())
            --at;
        // The line before the new entry must end, e.g. a header that is the file's last line
        // without an LF.
        if (lines[at - 1].end.empty()) lines[at - 1].end = "\n";
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                     {std::string(type) + "=" + DESKTOP_ENTRY_ID + ";", "\n"});
        // The section grew by one line, so the next type searches and inserts with the new end.
        ++section.end;
    }
    return joinLines(lines);
}

std::string mimeappsWithoutOurDefaults(const std::string& text) {
    std::vector<Line> lines = splitLines(text);
    Section section = findDefaultsSection(lines);
    if (section.header == std::string::npos) return text;
    bool changed = false;
    // Walks backwards so that erasing line i shifts only lines already visited.
    for (size_t i = section.end; i-- > section.header + 1;) {
        for (const char* type : OUR_TYPES) {
            std::optional<size_t> start = valueStart(lines[i], type);
            if (!start) continue;
            std::string value = lines[i].body.substr(*start);
            std::string kept = withoutOurEntry(value);
            if (kept == value) continue;
            changed = true;
            // An entry whose list held only ours is erased rather than left as "type=".
            if (trim(kept).empty()) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                --section.end;
            } else {
                lines[i].body = lines[i].body.substr(0, *start) + kept;
            }
            // A line has one key, so once a type matches the other type is not tried.
            break;
        }
    }
    // A section left without a single line is the one registration added.
    if (changed && section.end == section.header + 1)
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(section.header));
    return changed ? joinLines(lines) : text;
}

bool registerFileTypes(const FileTypeFolders& folders, const std::string& programPath,
                       std::string* errorText) {
    if (folders.dataHome.empty() || folders.configHome.empty()) {
        if (errorText != nullptr) *errorText = "no home folder";
        return false;
    }
    std::optional<std::string> entry = desktopEntryText(programPath);
    if (!entry) {
        if (errorText != nullptr)
            *errorText = "a desktop entry cannot name the program path '" + programPath + "'";
        return false;
    }
    std::string mimeapps;
    // The result is ignored: a missing file reads as empty text, which yields a mimeapps.list
    // holding only our section.
    readRegularFile(folders.mimeappsPath(), mimeapps);
    std::string newMimeapps = mimeappsWithOurDefaults(mimeapps);
    // The && chain stops at the first failure and leaves earlier files in place. mimeapps.list is
    // rewritten only when it changed, and the databases are refreshed after all files are written.
    return writeWholeFile(folders.mimePackagePath(), packagedMimeInfo(), errorText) &&
           writeWholeFile(folders.iconPath(), packagedIcon(), errorText) &&
           writeWholeFile(folders.desktopEntryPath(), *entry, errorText) &&
           (newMimeapps == mimeapps ||
            writeWholeFile(folders.mimeappsPath(), newMimeapps, errorText)) &&
           refreshDatabase("update-mime-database", folders.dataHome + "/mime", errorText) &&
           refreshDatabase("update-desktop-database", folders.dataHome + "/applications",
                           errorText);
}

bool unregisterFileTypes(const FileTypeFolders& folders, std::string* errorText) {
    // Without the folders nothing can have been registered, so this succeeds.
    if (folders.dataHome.empty() || folders.configHome.empty()) return true;
    bool ok = true;
    std::string mimeapps;
    if (readRegularFile(folders.mimeappsPath(), mimeapps)) {
        std::string kept = mimeappsWithoutOurDefaults(mimeapps);
        if (kept != mimeapps) {
            bool removed = false;
            // A file emptied entirely, e.g. one that held only our section, is deleted rather than
            // left empty.
            ok = kept.empty() ? removeFile(folders.mimeappsPath(), removed, errorText)
                              : writeWholeFile(folders.mimeappsPath(), kept, errorText);
        }
    }
    bool removedPackage = false, removedEntry = false, removedIcon = false;
    // Each removal comes before && ok, so it still runs after an earlier failure, and ok stays
    // false once any step fails.
    ok = removeFile(folders.mimePackagePath(), removedPackage, errorText) && ok;
    ok = removeFile(folders.desktopEntryPath(), removedEntry, errorText) && ok;
    ok = removeFile(folders.iconPath(), removedIcon, errorText) && ok;
    // A database is refreshed only when its file was there and was removed.
    if (removedPackage)
        ok = refreshDatabase("update-mime-database", folders.dataHome + "/mime", errorText) && ok;
    if (removedEntry)
        ok = refreshDatabase("update-desktop-database", folders.dataHome + "/applications",
                             errorText) &&
             ok;
    return ok;
}

FileTypeMessage fileTypeMessage(bool registering, bool succeeded) {
    if (registering)
        return succeeded
                   ? FileTypeMessage{"Registration", "Addition/Update of file types into "
                                                     "the system registry succeeded!"}
                   : FileTypeMessage{"Registration Error", "Addition/Update of file types "
                                                           "into the system registry failed!"};
    return succeeded ? FileTypeMessage{"Registration",
                                       "Removal of file types from the system registry succeeded!"}
                     : FileTypeMessage{"Registration Error",
                                       "Removal of file types from the system registry failed!"};
}

} // namespace tarvik
