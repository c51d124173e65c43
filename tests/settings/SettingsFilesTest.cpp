#include "settings/SettingsFiles.h"
#include "platform/ConfigFolder.h"

#include "common/TempFolder.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tarvik;

namespace {

const std::string kDefaultSettings = "200\n1\n1\n1\n0\n1\n1\n32768\n0\n0\n1\n";
const std::string kNeutralLine =
    "131072 65536 32768 16384 8192 4096 2048 1024 512 256 128 64 32 16 8 4";
const std::string kDefaultPresets = "191\n-1\n" + kNeutralLine + "\n";

EqualizerLevels levelsFrom(int32_t start) {
    EqualizerLevels levels{};
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = start + static_cast<int32_t>(i);
    return levels;
}

std::string line(const EqualizerLevels& levels) {
    std::string text;
    for (size_t i = 0; i < levels.size(); ++i)
        text += (i ? " " : "") + std::to_string(levels[i]);
    return text;
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SettingsFilesTest : public ::testing::Test {
  protected:
    SettingsFilesTest() : files_(temp_.file("config/tarvik")) {
        files_.setWarningHandler([this](const std::string& caption, const std::string& text) {
            warnings_.push_back(caption + ": " + text);
        });
    }
    TempFolder temp_;
    SettingsFiles files_;
    std::vector<std::string> warnings_;
};

TEST_F(SettingsFilesTest, EnsureFilesCreatesTheFolderAndTheDefaultFiles) {
    ASSERT_TRUE(files_.ensureFiles());
    EXPECT_EQ(readBytes(files_.settingsPath()), kDefaultSettings);
    EXPECT_EQ(readBytes(files_.presetPath()), kDefaultPresets);
    EXPECT_EQ(folderEntries(files_.folder()),
              (std::vector<std::string>{"Tarvik.GEQ", "Tarvik.INI"}));
    EXPECT_TRUE(warnings_.empty());

    PlayerSettings settings;
    settings.preamp = 7;
    EXPECT_TRUE(files_.loadSettings(settings));
    EXPECT_EQ(settings, PlayerSettings{});
}

TEST_F(SettingsFilesTest, EnsureFilesKeepsOwnFilesAndReplacesForeignOnes) {
    struct Case {
        const char* what;
        std::string settings;
        std::string presets;
        bool settingsKept;
        bool presetsKept;
    };
    const Case cases[] = {
        {"own files", "200\n0\n0\n0\n0\n0\n0\n5\n0\n0\n3\n", "191\n4\n" + kNeutralLine + "\n", true,
         true},
        {"other versions", "199\n1\n1\n1\n0\n1\n1\n32768\n0\n0\n1\n", "190\n", false, false},
        {"empty files", "", "", false, false},
        {"words", "settings\n", "presets\n", false, false},
        {"any whitespace before the number", " \t\r\n200 9", "\r\n\t191", true, true},
        {"number glued to text", "200x", "191;", true, true},
        {"negative", "-200", "-191", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ensureConfigFolder(files_.folder()));
        writeBytes(files_.settingsPath(), c.settings);
        writeBytes(files_.presetPath(), c.presets);
        EXPECT_TRUE(files_.ensureFiles());
        EXPECT_EQ(readBytes(files_.settingsPath()), c.settingsKept ? c.settings : kDefaultSettings);
        EXPECT_EQ(readBytes(files_.presetPath()), c.presetsKept ? c.presets : kDefaultPresets);
    }
}

TEST_F(SettingsFilesTest, SaveWritesElevenLinesAndLoadReadsThemBack) {
    ASSERT_TRUE(files_.ensureFiles());
    PlayerSettings saved;
    saved.dragDropPlaylists = 0;
    saved.outputModeCode = 3;
    saved.surroundEnabled = 0;
    saved.autoLoadEqualizer = 1;
    saved.autoStart = 0;
    saved.checkInstances = 0;
    saved.preamp = 65536;
    saved.advancedBuffering = 1;
    saved.interBufferDelay = 1;
    saved.threadPriority = -15;
    ASSERT_TRUE(files_.saveSettings(saved));
    EXPECT_EQ(readBytes(files_.settingsPath()), "200\n0\n3\n0\n1\n0\n0\n65536\n1\n1\n-15\n");
    PlayerSettings loaded;
    ASSERT_TRUE(files_.loadSettings(loaded));
    EXPECT_EQ(loaded, saved);
    // Only the two files: the temporary file of each write is gone.
    EXPECT_EQ(folderEntries(files_.folder()),
              (std::vector<std::string>{"Tarvik.GEQ", "Tarvik.INI"}));
}

TEST_F(SettingsFilesTest, LoadSettingsAcceptsAnyWhitespaceAndTakesValuesAsTheyAre) {
    struct Case {
        const char* what;
        std::string text;
        bool complete;
        PlayerSettings expected;
    };
    PlayerSettings lowBits;
    lowBits.dragDropPlaylists = 1; // 257
    lowBits.surroundEnabled = 255; // -1
    lowBits.autoLoadEqualizer = 2; // 2
    lowBits.preamp = 99999;        // out of range, kept
    lowBits.threadPriority = -40;  // out of range, kept
    PlayerSettings shortFile;
    shortFile.dragDropPlaylists = 0;
    shortFile.outputModeCode = 0;
    PlayerSettings huge;
    huge.preamp = INT32_MAX;
    huge.threadPriority = INT32_MIN;
    const Case cases[] = {
        {"CR LF lines", "200\r\n1\r\n1\r\n1\r\n0\r\n1\r\n1\r\n32768\r\n0\r\n0\r\n1\r\n", true, {}},
        {"one line of tabs and blanks", "200\t1 1  1\t0 1 1 32768 0 0 1", true, {}},
        {"low 8 bits of flags, numbers unchecked", "200 257 1 -1 2 1 1 99999 0 0 -40", true,
         lowBits},
        {"a short file leaves the rest at defaults", "200\n0\n0\n", false, shortFile},
        {"a damaged value ends the reading", "200 0 0 x 0 0 0 0 1 1 1", false, shortFile},
        {"numbers too large for 32 bits", "200 1 1 1 0 1 1 99999999999 0 0 -99999999999", true,
         huge},
    };
    ASSERT_TRUE(ensureConfigFolder(files_.folder()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(files_.settingsPath(), c.text);
        PlayerSettings loaded;
        loaded.preamp = 1;
        EXPECT_EQ(files_.loadSettings(loaded), c.complete);
        EXPECT_EQ(loaded, c.expected);
    }
}

struct PresetCase {
    const char* what;
    std::string file;
    int genre;
    EqualizerLevels expected;
    PresetOrigin origin;
};

TEST_F(SettingsFilesTest, LoadPresetTakesTheFirstMatchElseTheLastDefaultBeforeIt) {
    const EqualizerLevels a = levelsFrom(100), b = levelsFrom(200), c = levelsFrom(300);
    const EqualizerLevels neutral = neutralEqualizerLevels();
    const std::string threeRecords =
        "191\n-1\n" + line(a) + "\n17\n" + line(b) + "\n-1\n" + line(c) + "\n17\n" + line(c) + "\n";
    const PresetCase cases[] = {
        {"default file", kDefaultPresets, -1, neutral, PresetOrigin::Genre},
        {"genre without record gets the default", kDefaultPresets, 8, neutral,
         PresetOrigin::DefaultRecord},
        {"first match wins", threeRecords, 17, b, PresetOrigin::Genre},
        {"first -1 wins when -1 is asked", threeRecords, -1, a, PresetOrigin::Genre},
        {"unknown genre gets the later -1", threeRecords, 5, c, PresetOrigin::DefaultRecord},
        {"neither genre nor -1", "191\n4\n" + line(a) + "\n", 5, neutral, PresetOrigin::Neutral},
        {"only the marker", "191\n", -1, neutral, PresetOrigin::Neutral},
        {"values over several lines",
         "191\n3\n1 2 3 4\n5 6 7 8\r\n9\t10 11 12 13 14 15 16\n",
         3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         PresetOrigin::Genre},
        {"genre tokens by their leading digits", "191\n+17x\n" + line(a) + "\n", 17, a,
         PresetOrigin::Genre},
        {"a genre token without digits is genre 0", "191\nrock\n" + line(b) + "\n", 0, b,
         PresetOrigin::Genre},
        {"a damaged record ends the reading",
         "191\n-1\n" + line(a) + "\n9\n1 2 x 4 5 6 7 8 9 10 11 12 13 14 15 16\n9\n" + line(b), 9, a,
         PresetOrigin::DefaultRecord},
        {"an incomplete last record is not used", "191\n-1\n" + line(a) + "\n9\n1 2 3", 9, a,
         PresetOrigin::DefaultRecord},
    };
    ASSERT_TRUE(ensureConfigFolder(files_.folder()));
    for (const PresetCase& pc : cases) {
        SCOPED_TRACE(pc.what);
        writeBytes(files_.presetPath(), pc.file);
        PresetOrigin origin = PresetOrigin::Genre;
        EXPECT_EQ(files_.loadPreset(pc.genre, &origin), pc.expected);
        EXPECT_EQ(origin, pc.origin);
    }
}

TEST_F(SettingsFilesTest, SavePresetUpdatesInPlaceAppendsNewGenresAndKeepsOtherTokens) {
    ASSERT_TRUE(ensureConfigFolder(files_.folder()));
    // Hand-made layout and number spellings that must survive a save of another genre.
    writeBytes(files_.presetPath(), "191\r\n-1 0131072 65536 32768 16384 8192 4096 2048 1024\n"
                                    "512 256 128 64 32 16 8 +4\n+5\n1 2 3 4 5 6 7 8 9 10 11 12 "
                                    "13 14 15 16\n-1\n" +
                                        kNeutralLine + "\n");
    const EqualizerLevels a = levelsFrom(1000), b = levelsFrom(2000);

    EXPECT_EQ(files_.savePreset(-1, a), PresetSaveResult::Updated);
    const std::string afterDefault = "191\n-1\n" + line(a) +
                                     "\n+5\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n-1\n" +
                                     line(a) + "\n";
    EXPECT_EQ(readBytes(files_.presetPath()), afterDefault);

    EXPECT_EQ(files_.savePreset(17, b), PresetSaveResult::Added);
    EXPECT_EQ(readBytes(files_.presetPath()), afterDefault + "17\n" + line(b) + "\n");
    EXPECT_EQ(files_.loadPreset(17), b);

    EXPECT_EQ(files_.savePreset(17, a), PresetSaveResult::Updated);
    EXPECT_EQ(readBytes(files_.presetPath()), afterDefault + "17\n" + line(a) + "\n");
    EXPECT_EQ(files_.savePreset(5, b), PresetSaveResult::Updated); // "+5" is genre 5
    EXPECT_EQ(files_.loadPreset(5), b);
    EXPECT_EQ(folderEntries(files_.folder()), (std::vector<std::string>{"Tarvik.GEQ"}));
}

TEST_F(SettingsFilesTest, AHundredRecordsAreTheLimitForNewGenres) {
    ASSERT_TRUE(ensureConfigFolder(files_.folder()));
    std::string full = "191\n";
    for (int genre = 0; genre < 100; ++genre)
        full += std::to_string(genre) + "\n" + line(levelsFrom(genre)) + "\n";
    writeBytes(files_.presetPath(), full);

    EXPECT_EQ(files_.savePreset(150, levelsFrom(7)), PresetSaveResult::TableFull);
    EXPECT_EQ(readBytes(files_.presetPath()), full);
    EXPECT_EQ(files_.loadPreset(150), neutralEqualizerLevels());

    EXPECT_EQ(files_.savePreset(42, levelsFrom(7)), PresetSaveResult::Updated);
    EXPECT_EQ(files_.loadPreset(42), levelsFrom(7));

    // A hand-made file with more records loses none of them on a save.
    std::string more = full + "120\n" + line(levelsFrom(120)) + "\n";
    writeBytes(files_.presetPath(), more);
    EXPECT_EQ(files_.savePreset(120, levelsFrom(9)), PresetSaveResult::Updated);
    EXPECT_EQ(files_.loadPreset(120), levelsFrom(9));
    EXPECT_EQ(files_.loadPreset(99), levelsFrom(99));
}

TEST_F(SettingsFilesTest, SavePresetStartsAFileThatIsMissing) {
    ASSERT_TRUE(ensureConfigFolder(files_.folder()));
    EXPECT_EQ(files_.savePreset(-1, levelsFrom(1)), PresetSaveResult::Added);
    EXPECT_EQ(readBytes(files_.presetPath()), "191\n-1\n" + line(levelsFrom(1)) + "\n");
}

TEST_F(SettingsFilesTest, AnUnwritableFolderRunsOnDefaultsAndWarnsOnce) {
    // A regular file where a parent folder should be stops even the superuser.
    writeBytes(temp_.file("config"), "not a folder");
    EXPECT_FALSE(files_.ensureFiles());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0].rfind("Tarvik Settings: The settings cannot be saved (", 0), 0u)
        << warnings_[0];

    PlayerSettings settings;
    settings.preamp = 12345;
    EXPECT_FALSE(files_.loadSettings(settings));
    EXPECT_EQ(settings.preamp, 12345); // what the program holds is kept
    EXPECT_FALSE(files_.saveSettings(settings));
    PresetOrigin origin = PresetOrigin::Genre;
    EXPECT_EQ(files_.loadPreset(-1, &origin), neutralEqualizerLevels());
    EXPECT_EQ(origin, PresetOrigin::Neutral);
    EXPECT_EQ(files_.savePreset(3, levelsFrom(1)), PresetSaveResult::WriteFailed);
    EXPECT_FALSE(files_.ensureFiles());
    EXPECT_EQ(warnings_.size(), 1u);
}

TEST_F(SettingsFilesTest, WritesFollowSymbolicLinksAndKeepPermissions) {
    ASSERT_TRUE(ensureConfigFolder(files_.folder()));
    const std::string real = temp_.file("dotfiles-settings");
    writeBytes(real, kDefaultSettings);
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(symlink(real.c_str(), files_.settingsPath().c_str()), 0);
    PlayerSettings settings;
    settings.preamp = 100;
    ASSERT_TRUE(files_.saveSettings(settings));
    struct stat info {};
    ASSERT_EQ(lstat(files_.settingsPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readBytes(real), SettingsFiles::settingsText(settings));
}

TEST_F(SettingsFilesTest, RandomAndTruncatedFilesNeverBreakTheReaders) {
    ASSERT_TRUE(ensureConfigFolder(files_.folder()));
    std::mt19937 random(2024);
    const std::string alphabet = "0123456789-+ \t\r\n191200x";
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 600, '\0');
        for (char& c : bytes)
            c = round % 2 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        writeBytes(files_.settingsPath(), bytes);
        writeBytes(files_.presetPath(), bytes);
        PlayerSettings settings;
        files_.loadSettings(settings);
        const int genre = static_cast<int>(random() % 3) - 1;
        files_.loadPreset(genre);
        const PresetSaveResult saved = files_.savePreset(genre, levelsFrom(round));
        ASSERT_NE(saved, PresetSaveResult::WriteFailed);
        if (saved != PresetSaveResult::TableFull) {
            // Whatever was there, the saved preset is what comes back, unless an earlier
            // damaged record ends the reading before it.
            PresetOrigin origin;
            const EqualizerLevels back = files_.loadPreset(genre, &origin);
            if (origin == PresetOrigin::Genre) {
                EXPECT_EQ(back, levelsFrom(round));
            }
        }
        EXPECT_TRUE(files_.ensureFiles());
    }
    const std::string whole =
        "191\n-1\n" + line(levelsFrom(1)) + "\n4\n" + line(levelsFrom(2)) + "\n";
    for (size_t length = 0; length <= whole.size(); ++length) {
        writeBytes(files_.presetPath(), whole.substr(0, length));
        files_.loadPreset(4);
        ASSERT_NE(files_.savePreset(4, levelsFrom(3)), PresetSaveResult::WriteFailed);
        EXPECT_EQ(files_.loadPreset(4), levelsFrom(3)) << length;
    }
    EXPECT_EQ(warnings_.size(), 0u);
}

class ConfigFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        save("XDG_CONFIG_HOME");
        save("HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value.has_value())
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void save(const char* name) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ConfigFolderTest, FollowsXdgConfigHomeElseHome) {
    struct Case {
        const char* xdg; // nullptr: unset
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/config", "/home/u", "/x/config/tarvik"},
        {"/x/config/", "/home/u", "/x/config/tarvik"},
        {"relative/config", "/home/u", "/home/u/.config/tarvik"},
        {"", "/home/u", "/home/u/.config/tarvik"},
        {nullptr, "/home/u", "/home/u/.config/tarvik"},
    };
    for (const Case& c : cases) {
        if (c.xdg != nullptr)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(configFolderPath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(ConfigFolderTest, TheDefaultStoreLivesInTheConfigFolder) {
    TempFolder temp;
    setenv("XDG_CONFIG_HOME", temp.file("xdg").c_str(), 1);
    SettingsFiles files;
    EXPECT_EQ(files.settingsPath(), temp.file("xdg/tarvik/Tarvik.INI"));
    ASSERT_TRUE(files.ensureFiles());
    EXPECT_EQ(readBytes(temp.file("xdg/tarvik/Tarvik.INI")), kDefaultSettings);
    struct stat info {};
    ASSERT_EQ(stat(temp.file("xdg/tarvik").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ConfigFolder, EnsureReportsWhyItFailed) {
    TempFolder temp;
    writeBytes(temp.file("file"), "x");
    std::string error;
    EXPECT_FALSE(ensureConfigFolder(temp.file("file/tarvik"), &error));
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    EXPECT_TRUE(ensureConfigFolder(temp.file("a/b/c"), &error));
    EXPECT_TRUE(ensureConfigFolder(temp.file("a/b/c"), &error));
    EXPECT_FALSE(ensureConfigFolder("", &error));
}

} // namespace

namespace {

// Runs `operation` where a file with no read permission really cannot be read: the superuser
// reads it anyway, so as root it runs in a child process that has given up its privileges.
// Returns what the operation returned, or -1 when the child could not be run.
int withoutPrivileges(const std::function<int()>& operation) {
    if (geteuid() != 0) return operation();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
        _exit(operation());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

} // namespace

// An existing file that cannot be read was taken for a missing one: ensureFiles replaced it
// by the defaults and savePreset rewrote it with only the new record. Both now leave it as it
// is and warn.
TEST_F(SettingsFilesTest, AFileThatCannotBeReadIsLeftAlone) {
    ASSERT_TRUE(ensureConfigFolder(files_.folder()));
    const std::string presets = "191\n-1\n" + line(levelsFrom(1)) + "\n7\n" +
                                line(levelsFrom(100)) + "\n12\n" + line(levelsFrom(200)) + "\n";
    const std::string settings = SettingsFiles::settingsText(PlayerSettings{}) + "# mine\n";
    writeBytes(files_.presetPath(), presets);
    writeBytes(files_.settingsPath(), settings);
    // The folder stays writable for the unprivileged child, so only reading can fail.
    for (const std::string& path : {temp_.path(), temp_.file("config"), files_.folder()})
        ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    for (const std::string& path : {files_.presetPath(), files_.settingsPath()})
        ASSERT_EQ(chmod(path.c_str(), 0222), 0);

    const int outcome = withoutPrivileges([this] {
        int result = 0;
        if (!files_.ensureFiles()) result |= 1;
        if (files_.savePreset(7, levelsFrom(50)) == PresetSaveResult::WriteFailed) result |= 2;
        if (files_.savePreset(30, levelsFrom(60)) == PresetSaveResult::WriteFailed) result |= 4;
        if (warnings_.size() == 1 &&
            warnings_[0].find(files_.folder() + "/Tarvik.") != std::string::npos &&
            warnings_[0].find("Permission denied") != std::string::npos)
            result |= 8;
        return result;
    });
    ASSERT_NE(outcome, -1) << "could not run without privileges";
    EXPECT_EQ(outcome, 1 | 2 | 4 | 8);
    for (const std::string& path : {files_.presetPath(), files_.settingsPath()})
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(readBytes(files_.presetPath()), presets);
    EXPECT_EQ(readBytes(files_.settingsPath()), settings);
}

// Something that is not a file in the preset file's place is not replaced either.
TEST_F(SettingsFilesTest, AFolderInPlaceOfThePresetFileIsNotReplaced) {
    ASSERT_TRUE(ensureConfigFolder(files_.folder()));
    ASSERT_EQ(mkdir(files_.presetPath().c_str(), 0755), 0);
    writeBytes(files_.presetPath() + "/kept", "x");
    EXPECT_FALSE(files_.ensureFiles());
    EXPECT_EQ(files_.savePreset(3, levelsFrom(1)), PresetSaveResult::WriteFailed);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("not a regular file"), std::string::npos) << warnings_[0];
    EXPECT_EQ(readBytes(files_.presetPath() + "/kept"), "x");
    EXPECT_EQ(readBytes(files_.settingsPath()), kDefaultSettings);
}
