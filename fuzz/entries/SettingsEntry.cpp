#include "FuzzEntries.h"
#include "ScratchFiles.h"

#include "settings/SettingsFiles.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvik;

namespace {

// The readers find their folder the way the player does, through XDG_CONFIG_HOME.
const std::string& configFolder() {
    static const std::string folder = [] {
        ::setenv("XDG_CONFIG_HOME", scratchFolder().c_str(), 1);
        const std::string path = scratchFolder() + "/tarvik";
        ::mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

void writeWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    fuzzCheck(fd >= 0, "create a settings file");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, size - done);
        fuzzCheck(put > 0, "write a settings file");
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
}

} // namespace

int fuzzSettings(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = configFolder();
    // The first byte is the genre asked for (-1 the default record); the rest is the text of
    // both files, so one input reaches the settings and the preset reader alike.
    const int genre = size > 0 ? static_cast<std::int8_t>(data[0]) : -1;
    const std::uint8_t* text = size > 0 ? data + 1 : data;
    const std::size_t length = size > 0 ? size - 1 : 0;

    SettingsFiles files;
    fuzzCheck(files.folder() == folder, "the configuration folder");
    writeWhole(files.settingsPath(), text, length);
    writeWhole(files.presetPath(), text, length);

    PlayerSettings settings;
    files.loadSettings(settings);
    PresetOrigin origin = PresetOrigin::Neutral;
    const EqualizerLevels levels = files.loadPreset(genre, &origin);

    // Storing what was read and reading again must give it back.
    const PresetSaveResult saved = files.savePreset(genre, levels);
    fuzzCheck(saved != PresetSaveResult::WriteFailed, "saving a preset");
    if (origin == PresetOrigin::Genre) {
        fuzzCheck(saved == PresetSaveResult::Updated,
                  "the genre's record was found but not updated");
        PresetOrigin again = PresetOrigin::Neutral;
        fuzzCheck(files.loadPreset(genre, &again) == levels && again == PresetOrigin::Genre,
                  "a saved preset reads back different");
    }
    fuzzCheck(files.saveSettings(settings), "saving the settings");
    PlayerSettings reread;
    fuzzCheck(files.loadSettings(reread) && reread == settings,
              "saved settings read back different");

    writeWhole(files.settingsPath(), text, length);
    writeWhole(files.presetPath(), text, length);
    fuzzCheck(files.ensureFiles(), "replacing foreign files");
    return 0;
}
