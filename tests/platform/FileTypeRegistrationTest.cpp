/*
 * Tests that registering and unregistering the player's freedesktop file associations write, keep
 * and remove the right files. The fixture points XDG_DATA_HOME, XDG_CONFIG_HOME and HOME into a
 * scratch folder before each test. That way registerFileTypes and unregisterFileTypes write there,
 * and the command-line tools the tests run (desktop-file-validate, xdg-mime, gio) read those same
 * files. snapshot() records every file with its bytes, so a test can compare the whole folder
 * before and after a call. The tests also cover the Exec line quoting and the message texts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/TempFolder.h"
#include "platform/FileTypeRegistration.h"
#include "platform/PackagingFiles.h"

using namespace tarvik;

namespace {

namespace fs = std::filesystem;

// Scratch XDG folders that the desktop tools run by the tests read as well.
class FileTypeRegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the config folder is created, so dataHome stays absent until registration makes it;
        // UnregisterWithoutRegisterSucceedsAndChangesNothing relies on that.
        folders = {scratch.file("data"), scratch.file("config")};
        fs::create_directories(folders.configHome);
        setenv("XDG_DATA_HOME", folders.dataHome.c_str(), 1);
        setenv("XDG_CONFIG_HOME", folders.configHome.c_str(), 1);
        setenv("HOME", scratch.path().c_str(), 1);
        // Cleared so that xdg-mime does not follow the desktop of the session running the tests;
        // one query below sets GNOME for itself.
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    // Every file below the scratch folder with its bytes.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        // Only regular files are recorded, so folders left empty behind do not make two snapshots
        // differ.
        for (const auto& item : fs::recursive_directory_iterator(scratch.path()))
            if (item.is_regular_file()) files[item.path().string()] = readBytes(item.path());
        return files;
    }

    TempFolder scratch;
    FileTypeFolders folders;
    const std::string program = runningProgramPath(); // an existing program, as xdg-mime wants
};

// Runs a shell command and returns its standard output with stderr discarded. If popen fails, the
// result is empty and the comparison fails instead of the test crashing.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    // Trims trailing newlines and spaces, so an output of "org.tarvik.Tarvik.desktop\n" compares
    // equal to the bare id.
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

TEST_F(FileTypeRegistrationTest, RegisterWritesTheFreedesktopFiles) {
    ASSERT_FALSE(program.empty());
    std::string error;
    ASSERT_TRUE(registerFileTypes(folders, program, &error)) << error;

    const std::string entry = readBytes(folders.desktopEntryPath());
    // Searching with a newline on each side makes the whole line match, not just a prefix of a
    // longer Exec line.
    EXPECT_NE(entry.find("\nExec=" + program + " %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find(
                  "\nMimeType=audio/mpeg;audio/x-tarvik-playlist;audio/x-mpegurl;audio/x-scpls;\n"),
              std::string::npos);
    EXPECT_NE(entry.find("\nCategories=AudioVideo;Audio;Player;\n"), std::string::npos);
    // echo runs only if the validator exits with 0, so "clean" means the entry passed validation.
    EXPECT_EQ(run("desktop-file-validate '" + folders.desktopEntryPath() + "' && echo clean"),
              "clean");
    EXPECT_EQ(readBytes(folders.mimePackagePath()), packagedMimeInfo());
    EXPECT_EQ(readBytes(folders.iconPath()), packagedIcon());
    // MimeType lists four types, but registration makes only audio/mpeg and the playlist type
    // defaults.
    EXPECT_EQ(readBytes(folders.mimeappsPath()),
              "[Default Applications]\n"
              "audio/mpeg=org.tarvik.Tarvik.desktop;\n"
              "audio/x-tarvik-playlist=org.tarvik.Tarvik.desktop;\n");
    // The databases the desktop reads were brought up to date.
    EXPECT_TRUE(fs::exists(folders.dataHome + "/mime/mime.cache"));
    EXPECT_NE(readBytes(folders.dataHome + "/applications/mimeinfo.cache")
                  .find("org.tarvik.Tarvik.desktop"),
              std::string::npos);

    // xdg-mime finds the scratch mimeapps.list and caches through the variables set in SetUp.
    EXPECT_EQ(run("xdg-mime query default audio/mpeg"), "org.tarvik.Tarvik.desktop");
    EXPECT_EQ(run("xdg-mime query default audio/x-tarvik-playlist"), "org.tarvik.Tarvik.desktop");

    // Debian gives *.mpl to two other types at the same weight; ours must win by name, and a
    // playlist that reads as plain text must not be handed back to them by content sniffing.
    // (A file whose content is MPL2 subtitles is still told apart by that content.)
    const struct {
        const char* name;
        const char* content;
    } playlists[] = {{"ours.mpl", "!Tarvik Playlist\r\n#Created by Tarvik\r\n/music/a.mp3\r\n"},
                     {"hand-made.mpl", "/music/a.mp3\n/music/b.mp3\n"},
                     {"titled.mpl", "@Road Trip\r\n$Shuffle\r\nC:\\Music\\a.mp3\r\n"}};
    // Covers three playlist shapes: one with the program's header line, a bare list of paths, and
    // one with @ and $ lines and a Windows path. Each must be typed as the playlist by gio and by
    // xdg-mime alike.
    for (const auto& playlist : playlists) {
        writeBytes(scratch.file(playlist.name), playlist.content);
        EXPECT_EQ(run("gio info -a standard::content-type '" + scratch.file(playlist.name) +
                      "' | sed -n 's/^ *standard::content-type: //p'"),
                  PLAYLIST_MIME_TYPE)
            << playlist.name;
        // Forcing GNOME for this one command makes xdg-mime use that desktop's lookup instead of
        // the generic one.
        EXPECT_EQ(run("XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype '" +
                      scratch.file(playlist.name) + "'"),
                  PLAYLIST_MIME_TYPE)
            << playlist.name;
    }
}

// Registration must be repeatable without changing a byte, and unregistration must leave no file
// that names the player.
TEST_F(FileTypeRegistrationTest, RegisterTwiceGivesTheSameFilesAndUnregisterRemovesThemAll) {
    ASSERT_TRUE(registerFileTypes(folders, program));
    const auto first = snapshot();
    ASSERT_TRUE(registerFileTypes(folders, program));
    EXPECT_EQ(snapshot(), first);

    ASSERT_TRUE(unregisterFileTypes(folders));
    for (const std::string& path : {folders.desktopEntryPath(), folders.mimePackagePath(),
                                    folders.iconPath(), folders.mimeappsPath()})
        EXPECT_FALSE(fs::exists(path)) << path;
    // The lowercase search also matches the id org.tarvik.Tarvik.desktop, so any regenerated cache
    // that still lists the entry fails here.
    for (const auto& [path, bytes] : snapshot())
        EXPECT_EQ(bytes.find("tarvik"), std::string::npos) << path;
    // Only inequality is required: after removal the default may be another program or nothing at
    // all.
    EXPECT_NE(run("xdg-mime query default audio/mpeg"), "org.tarvik.Tarvik.desktop");
}

// Removing what was never registered must leave a foreign mimeapps.list byte for byte as it was
// and must not create the data folder.
TEST_F(FileTypeRegistrationTest, UnregisterWithoutRegisterSucceedsAndChangesNothing) {
    const std::string foreign = "[Default Applications]\ntext/plain=org.gnome.gedit.desktop;\n";
    writeBytes(folders.mimeappsPath(), foreign);
    const auto before = snapshot();
    std::string error;
    EXPECT_TRUE(unregisterFileTypes(folders, &error)) << error;
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(fs::exists(folders.dataHome));
}

// Registration puts our id first in an existing default list, keeps the other ids, the spacing and
// the line ends, and adds a [Default Applications] section when there is none. Unregistration must
// give back the original bytes, including a last line with no line end.
TEST_F(FileTypeRegistrationTest, ForeignMimeappsLinesSurviveRegisterAndUnregister) {
    const struct {
        const char* name;
        const char* before;
        const char* registered; // the defaults lines as registration leaves them
    } cases[] = {
        {"other sections only", "# mine\n[Added Associations]\naudio/mpeg=vlc.desktop;\n",
         "[Default Applications]\naudio/mpeg=org.tarvik.Tarvik.desktop;\n"},
        {"a default of another player",
         "[Default Applications]\naudio/mpeg=vlc.desktop;mpv.desktop;\ntext/plain=gedit.desktop;\n"
         "\n[Removed Associations]\nimage/png=gimp.desktop;\n",
         "audio/mpeg=org.tarvik.Tarvik.desktop;vlc.desktop;mpv.desktop;\n"},
        {"spaces, CR LF and no last line end",
         "[Default Applications]\r\naudio/mpeg = vlc.desktop\r\n\r\n[Other]\r\nx=y",
         "audio/mpeg = org.tarvik.Tarvik.desktop;vlc.desktop\r\n"},
        {"our entry already second",
         "[Default Applications]\n"
         "audio/x-tarvik-playlist=kate.desktop;org.tarvik.Tarvik.desktop;\n",
         "audio/x-tarvik-playlist=org.tarvik.Tarvik.desktop;kate.desktop;"
         "org.tarvik.Tarvik.desktop;\n"},
    };
    for (const auto& c : cases) {
        writeBytes(folders.mimeappsPath(), c.before);
        ASSERT_TRUE(registerFileTypes(folders, program)) << c.name;
        const std::string registered = readBytes(folders.mimeappsPath());
        EXPECT_NE(registered.find(c.registered), std::string::npos) << c.name << "\n" << registered;
        EXPECT_EQ(run("xdg-mime query default audio/mpeg"), "org.tarvik.Tarvik.desktop") << c.name;

        ASSERT_TRUE(unregisterFileTypes(folders)) << c.name;
        const std::string after = readBytes(folders.mimeappsPath());
        // In this case registration does not deduplicate, so the list holds our id twice.
        // Unregistration removes both, so the result differs from the input.
        if (std::string(c.name) == "our entry already second")
            // A dead reference to our removed entry goes too.
            EXPECT_EQ(after, "[Default Applications]\naudio/x-tarvik-playlist=kate.desktop;\n");
        else
            EXPECT_EQ(after, c.before) << c.name;
    }
}

// Plain paths go in unquoted and "%" is doubled. A path with a space, quote or dollar is
// double-quoted, and each of its quote and dollar signs gets a backslash that is itself doubled:
// a"b$c becomes "/opt/a\\"b\\$c/tarvik". Valid UTF-8 passes unchanged. A relative path, a newline,
// or a lone 0xE4 byte that is not valid UTF-8 gives no entry.
TEST(FileTypeDesktopEntry, ExecLineQuotesThePathOrRefusesIt) {
    const struct {
        const char* path;
        const char* exec; // nullptr: refused
    } cases[] = {{"/usr/bin/tarvik", "Exec=/usr/bin/tarvik %f"},
                 {"/opt/My Apps/tarvik", "Exec=\"/opt/My Apps/tarvik\" %f"},
                 {"/opt/100%/tarvik", "Exec=/opt/100%%/tarvik %f"},
                 {"/opt/a\"b$c/tarvik", "Exec=\"/opt/a\\\\\"b\\\\$c/tarvik\" %f"},
                 {"/opt/ä/tarvik", "Exec=/opt/ä/tarvik %f"},
                 {"tarvik", nullptr},
                 {"/opt/a\nb/tarvik", nullptr},
                 {"/opt/\xe4/tarvik", nullptr}};
    for (const auto& c : cases) {
        std::optional<std::string> entry = desktopEntryText(c.path);
        if (c.exec == nullptr) {
            EXPECT_FALSE(entry) << c.path;
            continue;
        }
        ASSERT_TRUE(entry) << c.path;
        EXPECT_NE(entry->find(std::string("\n") + c.exec + "\n"), std::string::npos)
            << c.path << "\n"
            << *entry;
    }
}

// A plain file where the data folder should be makes writing under it fail, and the error text
// must then say something.
TEST_F(FileTypeRegistrationTest, AFolderThatCannotBeWrittenFailsRegistration) {
    writeBytes(folders.dataHome, "a file where the data folder should be");
    std::string error;
    EXPECT_FALSE(registerFileTypes(folders, program, &error));
    EXPECT_FALSE(error.empty());
    // A relative program path is refused just as desktopEntryText refuses it.
    EXPECT_FALSE(registerFileTypes(folders, "relative/tarvik", &error));
}

TEST(FileTypeMessages, AreTheRegistrationTexts) {
    const struct {
        bool registering, succeeded;
        const char* caption;
        const char* text;
    } cases[] = {
        {true, true, "Registration",
         "Addition/Update of file types into the system registry succeeded!"},
        {true, false, "Registration Error",
         "Addition/Update of file types into the system registry failed!"},
        {false, true, "Registration", "Removal of file types from the system registry succeeded!"},
        {false, false, "Registration Error",
         "Removal of file types from the system registry failed!"}};
    for (const auto& c : cases) {
        // The caption depends only on success; the text names the action and its outcome.
        FileTypeMessage message = fileTypeMessage(c.registering, c.succeeded);
        EXPECT_STREQ(message.caption, c.caption);
        EXPECT_STREQ(message.text, c.text);
    }
}

} // namespace
