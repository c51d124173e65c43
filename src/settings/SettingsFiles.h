#pragma once

#include "settings/PlayerSettings.h"

#include <functional>
#include <string>

namespace tarvik {

// Where a loaded preset came from.
enum class PresetOrigin {
    Genre,         // the first record of the genre asked for
    DefaultRecord, // no record of that genre: the last -1 record read before reading stopped
    Neutral,       // neither of them (or no readable preset file): every band at its middle
};

enum class PresetSaveResult {
    Updated,     // every record of the genre now holds the new values
    Added,       // the genre had no record; one was appended
    TableFull,   // the genre had no record and 100 are held: nothing was stored
    WriteFailed, // the file could not be read or written; the old file is unchanged
};

// The settings file "Tarvik.INI" and the equalizer preset file "Tarvik.GEQ" in one folder
// (the user's configuration folder unless a test names another).
//
// Every write goes to a temporary file in the same folder that is then renamed over the old
// file, so a crash or a full disk never leaves half a file behind.
//
// When the folder or a file cannot be written the program goes on with what it has in
// memory (the defaults at first); the warning handler hears about it once per object, so the
// user is told once and not at every save.
class SettingsFiles {
  public:
    static constexpr const char* SETTINGS_FILE_NAME = "Tarvik.INI";
    static constexpr const char* PRESET_FILE_NAME = "Tarvik.GEQ";
    static constexpr int SETTINGS_VERSION = 200;
    static constexpr int PRESET_MARKER = 191;
    static constexpr int MAX_PRESET_RECORDS = 100;

    using WarningHandler = std::function<void(const std::string& caption, const std::string& text)>;

    SettingsFiles(); // the user's configuration folder
    explicit SettingsFiles(std::string folder);

    void setWarningHandler(WarningHandler handler) { warningHandler = std::move(handler); }

    // Creates the folder when needed and replaces a missing or foreign settings or preset file
    // by the default one. A file that exists but cannot be read is left alone and warned
    // about. False when something could not be read or written.
    bool ensureFiles();

    // Reads the settings file into the record. A file that cannot be read leaves the record as
    // it was; values missing from a short or damaged file take their defaults. True only when
    // all eleven numbers were read.
    bool loadSettings(PlayerSettings& settings) const;
    bool saveSettings(const PlayerSettings& settings);

    // The values of the first record of the genre, else the last -1 record before reading
    // stopped, else the neutral levels.
    EqualizerLevels loadPreset(int genre, PresetOrigin* origin = nullptr) const;
    PresetSaveResult savePreset(int genre, const EqualizerLevels& values);

    const std::string& folder() const { return settingsFolder; }
    std::string settingsPath() const { return settingsFolder + "/" + SETTINGS_FILE_NAME; }
    std::string presetPath() const { return settingsFolder + "/" + PRESET_FILE_NAME; }

    // The exact text of the default files.
    static std::string defaultSettingsText();
    static std::string defaultPresetText();
    static std::string settingsText(const PlayerSettings& settings);

  private:
    bool writeFile(const std::string& path, const std::string& text);
    void warnOnce(const std::string& reason);

    std::string settingsFolder;
    WarningHandler warningHandler;
    bool warned = false;
};

} // namespace tarvik
