/*
 * Tests SettingsFiles, which keeps an eleven-line settings file and an equalizer preset file in
 * the config folder, plus the helpers that find and create that folder. Each file starts with a
 * leading number, 200 for settings and 191 for presets. ensureFiles keeps a file whose leading
 * number matches, replaces other readable content with defaults, and leaves unreadable files or
 * non-files alone with a single warning. Presets are records of a genre token and 16 levels: loads
 * take the first matching genre, else the last -1 record read, else neutral levels, and saves
 * update records in place or append up to 100 records.
 */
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

// Order after the leading 200, as the save test's text shows: dragDropPlaylists, outputModeCode,
// surroundEnabled, autoLoadEqualizer, autoStart, checkInstances, preamp, advancedBuffering,
// interBufferDelay, threadPriority.
const std::string DEFAULT_SETTINGS = "200\n1\n1\n1\n0\n1\n1\n32768\n0\n0\n1\n";
// Sixteen values halving from 131072 down to 4; the default-file case below shows they equal
// neutralEqualizerLevels().
const std::string NEUTRAL_LINE =
    "131072 65536 32768 16384 8192 4096 2048 1024 512 256 128 64 32 16 8 4";
const std::string DEFAULT_PRESETS = "191\n-1\n" + NEUTRAL_LINE + "\n";

// Sixteen distinct consecutive levels, so records are easy to tell apart: levelsFrom(100) is 100
// to 115.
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
    // Sorted so the expected list doesn't depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

class SettingsFilesTest : public ::testing::Test {
  protected:
    // The folder is only named here; tests create it through ensureFiles or ensureConfigFolder.
    SettingsFilesTest() : settingsFiles(scratch.file("config/tarvik")) {
        settingsFiles.setWarningHandler(
            [this](const std::string& caption, const std::string& text) {
                // Warnings are kept as "caption: text" so one string can be searched.
                warningsSeen.push_back(caption + ": " + text);
            });
    }
    TempFolder scratch;
    SettingsFiles settingsFiles;
    std::vector<std::string> warningsSeen;
};

TEST_F(SettingsFilesTest, EnsureFilesCreatesTheFolderAndTheDefaultFiles) {
    ASSERT_TRUE(settingsFiles.ensureFiles());
    EXPECT_EQ(readBytes(settingsFiles.settingsPath()), DEFAULT_SETTINGS);
    EXPECT_EQ(readBytes(settingsFiles.presetPath()), DEFAULT_PRESETS);
    EXPECT_EQ(folderEntries(settingsFiles.folder()),
              (std::vector<std::string>{"Tarvik.GEQ", "Tarvik.INI"}));
    EXPECT_TRUE(warningsSeen.empty());

    PlayerSettings settings;
    settings.preamp = 7;
    // Loading the fresh defaults must overwrite the 7 in preamp and yield a default
    // PlayerSettings.
    EXPECT_TRUE(settingsFiles.loadSettings(settings));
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
    // Only the leading number decides: whitespace before it and text right after it are allowed,
    // and what follows is never checked. 199, 190, empty files, words and negative numbers are all
    // replaced by the defaults.
    const Case cases[] = {
        {"own files", "200\n0\n0\n0\n0\n0\n0\n5\n0\n0\n3\n", "191\n4\n" + NEUTRAL_LINE + "\n", true,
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
        ASSERT_TRUE(ensureConfigFolder(settingsFiles.folder()));
        writeBytes(settingsFiles.settingsPath(), c.settings);
        writeBytes(settingsFiles.presetPath(), c.presets);
        EXPECT_TRUE(settingsFiles.ensureFiles());
        EXPECT_EQ(readBytes(settingsFiles.settingsPath()),
                  c.settingsKept ? c.settings : DEFAULT_SETTINGS);
        EXPECT_EQ(readBytes(settingsFiles.presetPath()),
                  c.presetsKept ? c.presets : DEFAULT_PRESETS);
    }
}

TEST_F(SettingsFilesTest, SaveWritesElevenLinesAndLoadReadsThemBack) {
    ASSERT_TRUE(settingsFiles.ensureFiles());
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
    ASSERT_TRUE(settingsFiles.saveSettings(saved));
    EXPECT_EQ(readBytes(settingsFiles.settingsPath()), "200\n0\n3\n0\n1\n0\n0\n65536\n1\n1\n-15\n");
    PlayerSettings loaded;
    ASSERT_TRUE(settingsFiles.loadSettings(loaded));
    // Every field set above comes back exactly, so loading reads fields in the same order saving
    // writes them.
    EXPECT_EQ(loaded, saved);
    // Only the two files: the temporary file of each write is gone.
    EXPECT_EQ(folderEntries(settingsFiles.folder()),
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
    // Flags keep their low 8 bits, so 257 reads as 1 and -1 as 255, while preamp and
    // threadPriority are taken whole. Numbers past 32 bits clamp to INT32_MAX and INT32_MIN. A
    // short or damaged file returns false and keeps what it read before the gap.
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
    ASSERT_TRUE(ensureConfigFolder(settingsFiles.folder()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(settingsFiles.settingsPath(), c.text);
        PlayerSettings loaded;
        // A non-default start value: fields the file doesn't supply must come back at their
        // defaults (preamp 32768), not at this 1.
        loaded.preamp = 1;
        EXPECT_EQ(settingsFiles.loadSettings(loaded), c.complete);
        EXPECT_EQ(loaded, c.expected);
    }
}

struct PresetCase {
    const char* what;
    std::string file;
    int genre;
    EqualizerLevels expected;
    // Genre for a direct match, DefaultRecord for a -1 fallback, Neutral when neither exists.
    PresetOrigin origin;
};

TEST_F(SettingsFilesTest, LoadPresetTakesTheFirstMatchElseTheLastDefaultBeforeIt) {
    const EqualizerLevels a = levelsFrom(100), b = levelsFrom(200), c = levelsFrom(300);
    const EqualizerLevels neutral = neutralEqualizerLevels();
    // Records in order: -1 → a, 17 → b, -1 → c, 17 → c.
    const std::string threeRecords =
        "191\n-1\n" + line(a) + "\n17\n" + line(b) + "\n-1\n" + line(c) + "\n17\n" + line(c) + "\n";
    // In the damaged case, the broken record for 9 stops the reading, so the later valid record
    // for 9 is never seen and record a (genre -1) is the fallback. Genre tokens are read by their
    // leading digits, so "+17x" is 17 and "rock" is 0.
    const PresetCase cases[] = {
        {"default file", DEFAULT_PRESETS, -1, neutral, PresetOrigin::Genre},
        {"genre without record gets the default", DEFAULT_PRESETS, 8, neutral,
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
    ASSERT_TRUE(ensureConfigFolder(settingsFiles.folder()));
    for (const PresetCase& pc : cases) {
        SCOPED_TRACE(pc.what);
        writeBytes(settingsFiles.presetPath(), pc.file);
        // origin starts as Genre so every other expected origin proves loadPreset wrote it.
        PresetOrigin origin = PresetOrigin::Genre;
        EXPECT_EQ(settingsFiles.loadPreset(pc.genre, &origin), pc.expected);
        EXPECT_EQ(origin, pc.origin);
    }
}

TEST_F(SettingsFilesTest, SavePresetUpdatesInPlaceAppendsNewGenresAndKeepsOtherTokens) {
    ASSERT_TRUE(ensureConfigFolder(settingsFiles.folder()));
    // Hand-made layout and number spellings that must survive a save of another genre.
    writeBytes(settingsFiles.presetPath(),
               "191\r\n-1 0131072 65536 32768 16384 8192 4096 2048 1024\n"
               "512 256 128 64 32 16 8 +4\n+5\n1 2 3 4 5 6 7 8 9 10 11 12 "
               "13 14 15 16\n-1\n" +
                   NEUTRAL_LINE + "\n");
    const EqualizerLevels a = levelsFrom(1000), b = levelsFrom(2000);

    // Both -1 records take the new levels. The file is rewritten with LF line ends and each
    // record's levels on one line after its genre token, while the "+5" token and its record stay
    // as they were.
    EXPECT_EQ(settingsFiles.savePreset(-1, a), PresetSaveResult::Updated);
    const std::string afterDefault = "191\n-1\n" + line(a) +
                                     "\n+5\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n-1\n" +
                                     line(a) + "\n";
    EXPECT_EQ(readBytes(settingsFiles.presetPath()), afterDefault);

    // A genre with no record is appended at the end and reported as Added.
    EXPECT_EQ(settingsFiles.savePreset(17, b), PresetSaveResult::Added);
    EXPECT_EQ(readBytes(settingsFiles.presetPath()), afterDefault + "17\n" + line(b) + "\n");
    EXPECT_EQ(settingsFiles.loadPreset(17), b);

    EXPECT_EQ(settingsFiles.savePreset(17, a), PresetSaveResult::Updated);
    EXPECT_EQ(readBytes(settingsFiles.presetPath()), afterDefault + "17\n" + line(a) + "\n");
    EXPECT_EQ(settingsFiles.savePreset(5, b), PresetSaveResult::Updated); // "+5" is genre 5
    EXPECT_EQ(settingsFiles.loadPreset(5), b);
    // No settings file was ever created, and no temporary file is left behind.
    EXPECT_EQ(folderEntries(settingsFiles.folder()), (std::vector<std::string>{"Tarvik.GEQ"}));
}

TEST_F(SettingsFilesTest, AHundredRecordsAreTheLimitForNewGenres) {
    ASSERT_TRUE(ensureConfigFolder(settingsFiles.folder()));
    std::string full = "191\n";
    for (int genre = 0; genre < 100; ++genre)
        full += std::to_string(genre) + "\n" + line(levelsFrom(genre)) + "\n";
    writeBytes(settingsFiles.presetPath(), full);

    // With 100 records, a new genre is refused and the file stays byte for byte the same. There is
    // no -1 record, so genre 150 loads the neutral levels.
    EXPECT_EQ(settingsFiles.savePreset(150, levelsFrom(7)), PresetSaveResult::TableFull);
    EXPECT_EQ(readBytes(settingsFiles.presetPath()), full);
    EXPECT_EQ(settingsFiles.loadPreset(150), neutralEqualizerLevels());

    // Updating an existing genre needs no new record, so it works even when the table is full.
    EXPECT_EQ(settingsFiles.savePreset(42, levelsFrom(7)), PresetSaveResult::Updated);
    EXPECT_EQ(settingsFiles.loadPreset(42), levelsFrom(7));

    // A hand-made file with more records loses none of them on a save.
    std::string more = full + "120\n" + line(levelsFrom(120)) + "\n";
    writeBytes(settingsFiles.presetPath(), more);
    EXPECT_EQ(settingsFiles.savePreset(120, levelsFrom(9)), PresetSaveResult::Updated);
    EXPECT_EQ(settingsFiles.loadPreset(120), levelsFrom(9));
    EXPECT_EQ(settingsFiles.loadPreset(99), levelsFrom(99));
}

TEST_F(SettingsFilesTest, SavePresetStartsAFileThatIsMissing) {
    ASSERT_TRUE(ensureConfigFolder(settingsFiles.folder()));
    // Saving into a folder without a preset file starts one with the leading 191 and reports
    // Added.
    EXPECT_EQ(settingsFiles.savePreset(-1, levelsFrom(1)), PresetSaveResult::Added);
    EXPECT_EQ(readBytes(settingsFiles.presetPath()), "191\n-1\n" + line(levelsFrom(1)) + "\n");
}

TEST_F(SettingsFilesTest, AnUnwritableFolderRunsOnDefaultsAndWarnsOnce) {
    // A regular file where a parent folder should be stops even the superuser.
    writeBytes(scratch.file("config"), "not a folder");
    // A regular file named config blocks creating the settings folder inside it, so ensureFiles
    // fails and warns.
    EXPECT_FALSE(settingsFiles.ensureFiles());
    ASSERT_EQ(warningsSeen.size(), 1u);
    EXPECT_EQ(warningsSeen[0].rfind("Tarvik Settings: The settings cannot be saved (", 0), 0u)
        << warningsSeen[0];

    PlayerSettings settings;
    settings.preamp = 12345;
    EXPECT_FALSE(settingsFiles.loadSettings(settings));
    EXPECT_EQ(settings.preamp, 12345); // what the program holds is kept
    EXPECT_FALSE(settingsFiles.saveSettings(settings));
    PresetOrigin origin = PresetOrigin::Genre;
    // Unusable storage yields the neutral levels with origin Neutral.
    EXPECT_EQ(settingsFiles.loadPreset(-1, &origin), neutralEqualizerLevels());
    EXPECT_EQ(origin, PresetOrigin::Neutral);
    EXPECT_EQ(settingsFiles.savePreset(3, levelsFrom(1)), PresetSaveResult::WriteFailed);
    // A second ensureFiles on the same object fails again but adds no warning.
    EXPECT_FALSE(settingsFiles.ensureFiles());
    EXPECT_EQ(warningsSeen.size(), 1u);
}

TEST_F(SettingsFilesTest, WritesFollowSymbolicLinksAndKeepPermissions) {
    ASSERT_TRUE(ensureConfigFolder(settingsFiles.folder()));
    const std::string real = scratch.file("dotfiles-settings");
    writeBytes(real, DEFAULT_SETTINGS);
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    // The settings path becomes a link to a mode-0600 file. Saving must write the link's target,
    // leaving the link in place and the target's mode unchanged.
    ASSERT_EQ(symlink(real.c_str(), settingsFiles.settingsPath().c_str()), 0);
    PlayerSettings settings;
    settings.preamp = 100;
    ASSERT_TRUE(settingsFiles.saveSettings(settings));
    struct stat info {};
    ASSERT_EQ(lstat(settingsFiles.settingsPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // settingsText is the exact text saveSettings writes.
    EXPECT_EQ(readBytes(real), SettingsFiles::settingsText(settings));
}

TEST_F(SettingsFilesTest, RandomAndTruncatedFilesNeverBreakTheReaders) {
    ASSERT_TRUE(ensureConfigFolder(settingsFiles.folder()));
    std::mt19937 random(2024);
    // Digits, signs, whitespace and the two leading numbers make near-valid files in even rounds;
    // odd rounds use raw bytes.
    const std::string alphabet = "0123456789-+ \t\r\n191200x";
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 600, '\0');
        for (char& c : bytes)
            c = round % 2 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        writeBytes(settingsFiles.settingsPath(), bytes);
        // Both files get the same bytes, so each reader also meets the other's format.
        writeBytes(settingsFiles.presetPath(), bytes);
        PlayerSettings settings;
        settingsFiles.loadSettings(settings);
        // -1, 0 or 1.
        const int genre = static_cast<int>(random() % 3) - 1;
        settingsFiles.loadPreset(genre);
        const PresetSaveResult saved = settingsFiles.savePreset(genre, levelsFrom(round));
        ASSERT_NE(saved, PresetSaveResult::WriteFailed);
        if (saved != PresetSaveResult::TableFull) {
            // Whatever was there, the saved preset is what comes back, unless an earlier
            // damaged record ends the reading before it.
            PresetOrigin origin;
            const EqualizerLevels back = settingsFiles.loadPreset(genre, &origin);
            if (origin == PresetOrigin::Genre) {
                EXPECT_EQ(back, levelsFrom(round));
            }
        }
        // ensureFiles must still succeed on whatever the round left behind.
        EXPECT_TRUE(settingsFiles.ensureFiles());
    }
    const std::string whole =
        "191\n-1\n" + line(levelsFrom(1)) + "\n4\n" + line(levelsFrom(2)) + "\n";
    // Each prefix of a two-record file, cut anywhere, must accept a save of genre 4 that reads
    // back, even where the cut leaves a broken record before it.
    for (size_t length = 0; length <= whole.size(); ++length) {
        writeBytes(settingsFiles.presetPath(), whole.substr(0, length));
        settingsFiles.loadPreset(4);
        ASSERT_NE(settingsFiles.savePreset(4, levelsFrom(3)), PresetSaveResult::WriteFailed);
        EXPECT_EQ(settingsFiles.loadPreset(4), levelsFrom(3)) << length;
    }
    // Readable files never warn, however damaged they are.
    EXPECT_EQ(warningsSeen.size(), 0u);
}

class ConfigFolderTest : public ::testing::Test {
  protected:
    // Each variable is saved before the test and restored after it, or unset again if it was
    // unset, so cases can change the environment freely.
    void SetUp() override {
        save("XDG_CONFIG_HOME");
        save("HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : savedFiles) {
            if (value.has_value())
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void save(const char* name) {
        const char* value = std::getenv(name);
        savedFiles.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> savedFiles;
};

TEST_F(ConfigFolderTest, FollowsXdgConfigHomeElseHome) {
    struct Case {
        const char* xdg; // nullptr: unset
        const char* home;
        const char* expected;
    };
    // XDG_CONFIG_HOME counts only when absolute, with a trailing slash dropped; a relative, empty
    // or unset value falls back to HOME/.config.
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
    // Constructed after the variable is set; the expected paths show the default SettingsFiles
    // takes its folder from that environment.
    SettingsFiles files;
    EXPECT_EQ(files.settingsPath(), temp.file("xdg/tarvik/Tarvik.INI"));
    ASSERT_TRUE(files.ensureFiles());
    EXPECT_EQ(readBytes(temp.file("xdg/tarvik/Tarvik.INI")), DEFAULT_SETTINGS);
    struct stat info {};
    ASSERT_EQ(stat(temp.file("xdg/tarvik").c_str(), &info), 0);
    // The created folder is private to its owner.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ConfigFolder, EnsureReportsWhyItFailed) {
    TempFolder temp;
    writeBytes(temp.file("file"), "x");
    std::string error;
    // The error text carries the system's reason, here that a path part is not a directory.
    EXPECT_FALSE(ensureConfigFolder(temp.file("file/tarvik"), &error));
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    // Missing parents are created, and a folder that already exists also counts as success.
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
    // An unprivileged process needs no child, because permissions already stop its reads.
    if (geteuid() != 0) return operation();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group is dropped before the user, since after setuid the process can no longer
        // change its group. Exit code 255 marks a failed drop.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
        // The child works on its own copy of memory, so its result travels only in the exit
        // status. That status keeps 8 bits, and 255 is taken, so operations must return 0 to 254.
        _exit(operation());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    // A crash, a signal or the 255 marker all read as -1.
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

} // namespace

// An existing file that cannot be read was taken for a missing one: ensureFiles replaced it
// by the defaults and savePreset rewrote it with only the new record. Both now leave it as it
// is and warn.
TEST_F(SettingsFilesTest, AFileThatCannotBeReadIsLeftAlone) {
    ASSERT_TRUE(ensureConfigFolder(settingsFiles.folder()));
    const std::string presets = "191\n-1\n" + line(levelsFrom(1)) + "\n7\n" +
                                line(levelsFrom(100)) + "\n12\n" + line(levelsFrom(200)) + "\n";
    // The extra "# mine" line makes the settings file differ from anything the defaults would
    // write.
    const std::string settings = SettingsFiles::settingsText(PlayerSettings{}) + "# mine\n";
    writeBytes(settingsFiles.presetPath(), presets);
    writeBytes(settingsFiles.settingsPath(), settings);
    // The folder stays writable for the unprivileged child, so only reading can fail.
    for (const std::string& path : {scratch.path(), scratch.file("config"), settingsFiles.folder()})
        ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    // Mode 0222 leaves the files writable but not readable.
    for (const std::string& path : {settingsFiles.presetPath(), settingsFiles.settingsPath()})
        ASSERT_EQ(chmod(path.c_str(), 0222), 0);

    // As root, warnings recorded in the child never reach the parent, so the check on them runs
    // inside the lambda and returns as bit 8.
    const int outcome = withoutPrivileges([this] {
        int result = 0;
        // Bits: 1 means ensureFiles failed, 2 updating existing genre 7 failed, 4 adding genre 30
        // failed, and 8 exactly one warning named a file in the folder with a permission error.
        if (!settingsFiles.ensureFiles()) result |= 1;
        if (settingsFiles.savePreset(7, levelsFrom(50)) == PresetSaveResult::WriteFailed)
            result |= 2;
        if (settingsFiles.savePreset(30, levelsFrom(60)) == PresetSaveResult::WriteFailed)
            result |= 4;
        if (warningsSeen.size() == 1 &&
            warningsSeen[0].find(settingsFiles.folder() + "/Tarvik.") != std::string::npos &&
            warningsSeen[0].find("Permission denied") != std::string::npos)
            result |= 8;
        return result;
    });
    ASSERT_NE(outcome, -1) << "could not run without privileges";
    EXPECT_EQ(outcome, 1 | 2 | 4 | 8);
    for (const std::string& path : {settingsFiles.presetPath(), settingsFiles.settingsPath()})
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(readBytes(settingsFiles.presetPath()), presets);
    EXPECT_EQ(readBytes(settingsFiles.settingsPath()), settings);
}

// Something that is not a file in the preset file's place is not replaced either.
TEST_F(SettingsFilesTest, AFolderInPlaceOfThePresetFileIsNotReplaced) {
    ASSERT_TRUE(ensureConfigFolder(settingsFiles.folder()));
    // A folder holding a file sits where the preset file belongs.
    ASSERT_EQ(mkdir(settingsFiles.presetPath().c_str(), 0755), 0);
    writeBytes(settingsFiles.presetPath() + "/kept", "x");
    EXPECT_FALSE(settingsFiles.ensureFiles());
    EXPECT_EQ(settingsFiles.savePreset(3, levelsFrom(1)), PresetSaveResult::WriteFailed);
    ASSERT_EQ(warningsSeen.size(), 1u);
    EXPECT_NE(warningsSeen[0].find("not a regular file"), std::string::npos) << warningsSeen[0];
    EXPECT_EQ(readBytes(settingsFiles.presetPath() + "/kept"), "x");
    // The settings file is still created with the defaults; only the preset place fails.
    EXPECT_EQ(readBytes(settingsFiles.settingsPath()), DEFAULT_SETTINGS);
}
