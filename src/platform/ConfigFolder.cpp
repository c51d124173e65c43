/*
 * Finds the per-user configuration folder by the XDG base-directory rules and creates it on
 * demand. xdgBaseFolder prefers an absolute environment value; otherwise it builds the path under
 * the home folder, taken from HOME or else the password database. configFolderPath appends the
 * program's folder name. ensureConfigFolder creates each missing component from the root down and
 * reports a failure as the path plus strerror text.
 */
#include "platform/ConfigFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvik {

namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    // A relative HOME is passed over, just like a relative XDG value.
    if (home != nullptr && home[0] == '/') return home;
    // A session started without HOME (some service managers) still has a home in passwd.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it gives no limit; a 16384-byte buffer is used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    // Empty tells callers there is no home folder.
    return {};
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string xdgBaseFolder(const char* variable, const char* underHome) {
    // Relative values are to be ignored: they would make the folder depend on where the
    // program happened to be started.
    const char* xdg = std::getenv(variable);
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home = homeFolder();
        if (home.empty()) return {};
        base = home + "/" + underHome;
    }
    // Drops trailing slashes but keeps "/" itself; for example "/home/u/.config//" becomes
    // "/home/u/.config".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

std::string configFolderPath() {
    std::string base = xdgBaseFolder("XDG_CONFIG_HOME", ".config");
    if (base.empty()) return {};
    // Avoids "//tarvik" when the base is the root.
    return base == "/" ? "/tarvik" : base + "/tarvik";
}

bool ensureConfigFolder(const std::string& folder, std::string* errorText) {
    auto fail = [&](const std::string& what, int error) {
        if (errorText != nullptr) *errorText = what + ": " + std::strerror(error);
        return false;
    };
    if (folder.empty()) return fail("no configuration folder", ENOENT);
    if (isFolder(folder)) return true;
    // Walk down from the root creating each missing component.
    size_t position = folder[0] == '/' ? 1 : 0;
    while (position <= folder.size()) {
        size_t slash = folder.find('/', position);
        if (slash == std::string::npos) slash = folder.size();
        std::string part = folder.substr(0, slash);
        if (!part.empty() && !isFolder(part)) {
            // EEXIST on a folder means it appeared between the check and mkdir, which is accepted.
            // EEXIST on anything else is reported as ENOTDIR.
            if (mkdir(part.c_str(), 0700) != 0 && !(errno == EEXIST && isFolder(part)))
                return fail(part, errno == EEXIST ? ENOTDIR : errno);
        }
        position = slash + 1;
    }
    if (!isFolder(folder)) return fail(folder, ENOTDIR);
    return true;
}

} // namespace tarvik
