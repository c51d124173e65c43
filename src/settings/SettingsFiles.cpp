#include "settings/SettingsFiles.h"

#include "platform/ConfigFolder.h"
#include "platform/ReplaceFile.h"

#include <climits>
#include <string_view>
#include <vector>

namespace tarvik {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string_view> splitTokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

// An optional sign and the leading decimal digits of a token, as formatted number input
// reads them; a number too large for 32 bits is held at the nearest limit instead of wrapping.
// False when the token does not start with a number.
bool leadingInteger(std::string_view token, int32_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    if (i >= token.size() || token[i] < '0' || token[i] > '9') return false;
    long long magnitude = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (token[i] - '0');
        if (magnitude > 1LL << 32) magnitude = 1LL << 32;
    }
    long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX) signedValue = INT32_MAX;
    if (signedValue < INT32_MIN) signedValue = INT32_MIN;
    value = static_cast<int32_t>(signedValue);
    return true;
}

// Genre tokens without leading digits count as genre 0.
int32_t genreNumber(std::string_view token) {
    int32_t value = 0;
    return leadingInteger(token, value) ? value : 0;
}

enum class StoredFile { Ours, Replaceable, Unreadable };

// Whether the file starts with the expected number. A missing or foreign file may be replaced
// by the default one; a file that exists but cannot be read may hold the user's work and is
// left alone.
StoredFile judgeStoredFile(const std::string& path, int32_t expected, std::string& errorText) {
    std::string text;
    switch (readExistingFile(path, text, &errorText)) {
    case FileReadResult::Missing:
        return StoredFile::Replaceable;
    case FileReadResult::Unreadable:
        return StoredFile::Unreadable;
    case FileReadResult::Read:
        break;
    }
    std::vector<std::string_view> tokens = splitTokens(text);
    int32_t first = 0;
    return !tokens.empty() && leadingInteger(tokens.front(), first) && first == expected
               ? StoredFile::Ours
               : StoredFile::Replaceable;
}

std::string levelsLine(const EqualizerLevels& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) line += ' ';
        line += std::to_string(values[i]);
    }
    return line;
}

constexpr size_t RECORD_TOKENS = 17;

} // namespace

SettingsFiles::SettingsFiles() : settingsFolder(configFolderPath()) {}

SettingsFiles::SettingsFiles(std::string folder) : settingsFolder(std::move(folder)) {
    while (settingsFolder.size() > 1 && settingsFolder.back() == '/')
        settingsFolder.pop_back();
}

std::string SettingsFiles::settingsText(const PlayerSettings& s) {
    std::string text = std::to_string(SETTINGS_VERSION) + "\n";
    for (int32_t value :
         {int32_t{s.dragDropPlaylists}, s.outputModeCode, int32_t{s.surroundEnabled},
          int32_t{s.autoLoadEqualizer}, int32_t{s.autoStart}, int32_t{s.checkInstances}, s.preamp,
          int32_t{s.advancedBuffering}, int32_t{s.interBufferDelay}, s.threadPriority})
        text += std::to_string(value) + "\n";
    return text;
}

std::string SettingsFiles::defaultSettingsText() {
    return settingsText(PlayerSettings{});
}

std::string SettingsFiles::defaultPresetText() {
    return std::to_string(PRESET_MARKER) + "\n-1\n" + levelsLine(neutralEqualizerLevels()) + "\n";
}

void SettingsFiles::warnOnce(const std::string& reason) {
    if (warned) return;
    warned = true;
    if (warningHandler)
        warningHandler("Tarvik Settings",
                       "The settings cannot be saved (" + reason +
                           "). Tarvik goes on with the settings it has; changes will be lost "
                           "when it closes.");
}

bool SettingsFiles::writeFile(const std::string& path, const std::string& text) {
    std::string error;
    if (!ensureConfigFolder(settingsFolder, &error) || !replaceFile(path, text, &error)) {
        warnOnce(error);
        return false;
    }
    return true;
}

bool SettingsFiles::ensureFiles() {
    std::string error;
    if (!ensureConfigFolder(settingsFolder, &error)) {
        warnOnce(error);
        return false;
    }
    bool ok = true;
    const struct {
        std::string path;
        int32_t marker;
        std::string defaults;
    } files[] = {{settingsPath(), SETTINGS_VERSION, defaultSettingsText()},
                 {presetPath(), PRESET_MARKER, defaultPresetText()}};
    for (const auto& file : files) {
        switch (judgeStoredFile(file.path, file.marker, error)) {
        case StoredFile::Ours:
            break;
        case StoredFile::Replaceable:
            ok = writeFile(file.path, file.defaults) && ok;
            break;
        case StoredFile::Unreadable:
            warnOnce(error);
            ok = false;
            break;
        }
    }
    return ok;
}

bool SettingsFiles::loadSettings(PlayerSettings& settings) const {
    std::string text;
    if (!readRegularFile(settingsPath(), text)) return false;
    const std::vector<std::string_view> tokens = splitTokens(text);
    int32_t values[11];
    size_t read = 0;
    while (read < 11 && read < tokens.size() && leadingInteger(tokens[read], values[read]))
        ++read;

    PlayerSettings loaded;
    // The first number is the format version; ensureFiles has already judged it.
    auto flag = [&](size_t index, uint8_t& field) {
        if (index < read) field = static_cast<uint8_t>(values[index] & 0xff);
    };
    auto number = [&](size_t index, int32_t& field) {
        if (index < read) field = values[index];
    };
    flag(1, loaded.dragDropPlaylists);
    number(2, loaded.outputModeCode);
    flag(3, loaded.surroundEnabled);
    flag(4, loaded.autoLoadEqualizer);
    flag(5, loaded.autoStart);
    flag(6, loaded.checkInstances);
    number(7, loaded.preamp);
    flag(8, loaded.advancedBuffering);
    flag(9, loaded.interBufferDelay);
    number(10, loaded.threadPriority);
    settings = loaded;
    return read == 11;
}

bool SettingsFiles::saveSettings(const PlayerSettings& settings) {
    return writeFile(settingsPath(), settingsText(settings));
}

EqualizerLevels SettingsFiles::loadPreset(int genre, PresetOrigin* origin) const {
    EqualizerLevels result = neutralEqualizerLevels();
    PresetOrigin found = PresetOrigin::Neutral;
    std::string text;
    if (readRegularFile(presetPath(), text)) {
        const std::vector<std::string_view> tokens = splitTokens(text);
        // Token 0 is the marker. A record whose values do not all read as numbers ends the
        // reading: what follows it can no longer be told apart into records.
        for (size_t at = 1; at + RECORD_TOKENS <= tokens.size(); at += RECORD_TOKENS) {
            const int32_t recordGenre = genreNumber(tokens[at]);
            EqualizerLevels values{};
            bool complete = true;
            for (size_t band = 0; band < values.size() && complete; ++band)
                complete = leadingInteger(tokens[at + 1 + band], values[band]);
            if (!complete) break;
            if (recordGenre == genre) {
                result = values;
                found = PresetOrigin::Genre;
                break;
            }
            if (recordGenre == -1) {
                result = values;
                found = PresetOrigin::DefaultRecord;
            }
        }
    }
    if (origin != nullptr) *origin = found;
    return result;
}

PresetSaveResult SettingsFiles::savePreset(int genre, const EqualizerLevels& values) {
    std::string text, error;
    // Rewriting a preset file that could not be read would keep only the new record.
    if (readExistingFile(presetPath(), text, &error) == FileReadResult::Unreadable) {
        warnOnce(error);
        return PresetSaveResult::WriteFailed;
    }
    const std::vector<std::string_view> tokens = splitTokens(text);

    std::string output = tokens.empty() ? std::to_string(PRESET_MARKER) : std::string(tokens[0]);
    output += '\n';
    const std::string newValues = levelsLine(values);
    size_t records = 0;
    bool matched = false;
    // Every whole record is written back, even past the hundredth in a hand-made file, so
    // nothing the user wrote is lost; an incomplete record at the end is dropped because every
    // record appended after it would be misread.
    for (size_t at = 1; at + RECORD_TOKENS <= tokens.size(); at += RECORD_TOKENS, ++records) {
        output.append(tokens[at]);
        output += '\n';
        if (genreNumber(tokens[at]) == genre) {
            matched = true;
            output += newValues;
        } else {
            for (size_t band = 0; band < 16; ++band) {
                if (band > 0) output += ' ';
                output.append(tokens[at + 1 + band]);
            }
        }
        output += '\n';
    }
    if (!matched) {
        if (records >= static_cast<size_t>(MAX_PRESET_RECORDS)) return PresetSaveResult::TableFull;
        output += std::to_string(genre) + "\n" + newValues + "\n";
    }
    if (!writeFile(presetPath(), output)) return PresetSaveResult::WriteFailed;
    return matched ? PresetSaveResult::Updated : PresetSaveResult::Added;
}

} // namespace tarvik
