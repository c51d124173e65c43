/*
 * Runs the real player window on a session bus and drives it through gdbus and playerctl. Each
 * MPRIS call must land in the window's own handlers, so the status label, playlist index, repeat
 * mode, position slider and engine show what the window's controls would. The suite builds two
 * tagged 40-second MP3s once with sox and lame. Each test writes fresh settings into a temporary
 * folder and starts the window with a NullWaveDevice. It then drops both songs into the playlist,
 * leaving entry 0 current.
 */
#include "MprisBusClient.h"
#include "common/TempFolder.h"
#include "platform/InstanceAtom.h"
#include "playback/WaveDevices.h"
#include "settings/SettingsFiles.h"
#include "ui/PlayerDialog.h"
#include "ui/ScriptedPrompts.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace tarvik;

// The real window on a private session bus: MPRIS calls from gdbus and playerctl must act
// exactly as the window's own controls do, status line included.
namespace {

const QString BUS = "org.mpris.MediaPlayer2.tarvik";

class MprisWindowTest : public testing::Test {
  protected:
    // Two tagged 40-second files, long enough to seek to 30 s while real-time playback runs.
    static void SetUpTestSuite() {
        // Shared by every test in the suite and deleted in TearDownTestSuite.
        songs = new TempFolder;
        const std::string wav = songs->file("tone.wav");
        ASSERT_EQ(
            std::system(("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 40 sine 440").c_str()), 0);
        // The second song names itself in an ID3v2 tag only: the window passes that on too.
        for (const char* name : {"First", "Second"}) {
            const std::string mp3 = songs->file(std::string(name) + ".mp3");
            // "First" gets only an ID3v1 tag and "Second" only an ID3v2 tag, so both tag kinds
            // feed the metadata.
            const std::string tag = name[0] == 'F' ? "--id3v1-only" : "--id3v2-only";
            const std::string command = "lame --quiet -b 64 " + tag + " --tt '" +
                                        std::string(name) + " Song' --ta Band --tl Record '" + wav +
                                        "' '" + mp3 + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
    }
    static void TearDownTestSuite() { delete songs; }

    void SetUp() override {
        PlayerSettings settings;
        settings.dragDropPlaylists = 1;
        settings.autoStart = 0;
        files.ensureFiles();
        // Written before the window is built from the same SettingsFiles.
        files.saveSettings(settings);
        window = std::make_unique<PlayerDialog>(std::make_shared<NullWaveDevice>(1.0), prompts,
                                                files, atom);
        ASSERT_TRUE(window->start(""));
        window->onDropFiles({songs->file("First.mp3"), songs->file("Second.mp3")});
    }
    void TearDown() override {
        window->close();
        window.reset();
    }

    // The text of the label named c1008, which the tests read as the window's status line.
    QString status() const { return window->findChild<QLabel*>("c1008")->text(); }
    QString timeText() const { return window->findChild<QLabel*>("c1055")->text(); }
    ClientRun player(const QString& method, const QStringList& args = {}) {
        return gdbusCall(BUS, "org.mpris.MediaPlayer2.Player." + method, args);
    }
    QString property(const QString& name) {
        return gdbusCall(BUS, "org.freedesktop.DBus.Properties.Get",
                         {"org.mpris.MediaPlayer2.Player", name})
            .output;
    }
    ClientRun playerctl(const QStringList& args) {
        return runClient("playerctl", QStringList{"-p", "tarvik"} + args);
    }

    static TempFolder* songs;
    TempFolder folder;
    ScriptedPrompts prompts;
    SettingsFiles files{folder.file("config")};
    InstanceAtom atom{folder.file("tarvik.atom")};
    std::unique_ptr<PlayerDialog> window;
};

TempFolder* MprisWindowTest::songs = nullptr;

TEST_F(MprisWindowTest, TransportCallsShowTheWindowsOwnStatusTexts) {
    ASSERT_EQ(window->currentIndex(), 0);
    struct Step {
        const char* method;
        const char* statusLine;
        const char* playbackStatus;
    };
    // The last Pause comes after Stop, so it must leave "Stopped." untouched.
    const Step steps[] = {
        {"Play", "Playing...", "Playing"},       {"PlayPause", "Paused...", "Paused"},
        {"PlayPause", "Resuming...", "Playing"}, {"Stop", "Stopped.", "Stopped"},
        {"Pause", "Stopped.", "Stopped"}, // nothing to pause: the window is not touched
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.method);
        ASSERT_EQ(player(step.method).exitCode, 0);
        EXPECT_EQ(status().toStdString(), step.statusLine);
        EXPECT_EQ(property("PlaybackStatus").toStdString(),
                  QString("(<'%1'>,)").arg(step.playbackStatus).toStdString());
    }
}

TEST_F(MprisWindowTest, NextAndPreviousFollowThePlaylistAndAnnounceTheTrack) {
    SignalRecorder recorder(BUS);
    EXPECT_EQ(property("CanGoPrevious"), "(<false>,)");
    ASSERT_EQ(player("Next").exitCode, 0);
    EXPECT_EQ(window->currentIndex(), 1);
    EXPECT_TRUE(window->engine().isPlaying()) << "Next plays, as the window's button does";
    // The load and the play that follows reach clients as separate announcements.
    QVariantMap changed;
    // The load and the play arrive as separate signals, so the merged map is rebuilt until it
    // holds both keys.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        changed = changedProperties(recorder.messages);
        return changed.contains("Metadata") && changed.contains("PlaybackStatus");
    }));
    const QVariantMap metadata = qdbus_cast<QVariantMap>(changed.value("Metadata"));
    EXPECT_EQ(metadata.value("xesam:title").toString(), "Second Song");
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"Band"});
    EXPECT_EQ(metadata.value("xesam:album").toString(), "Record");
    // The reported length may be up to 0.2 s away from 40 s.
    EXPECT_NEAR(metadata.value("mpris:length").toLongLong() / 1e6, 40.0, 0.2);
    EXPECT_EQ(changed.value("PlaybackStatus").toString(), "Playing");
    EXPECT_FALSE(changed.value("CanGoNext").toBool());
    EXPECT_TRUE(changed.value("CanGoPrevious").toBool());

    ASSERT_EQ(player("Next").exitCode, 0);
    EXPECT_EQ(window->currentIndex(), 1) << "no wrap at the last entry";
    ASSERT_EQ(player("Previous").exitCode, 0);
    EXPECT_EQ(window->currentIndex(), 0);
    EXPECT_TRUE(property("Metadata").contains("'First Song'"));
}

TEST_F(MprisWindowTest, LoopStatusAndShuffleStepTheRepeatModeControl) {
    SignalRecorder recorder(BUS);
    const struct {
        const char* property;
        const char* value;
        int repeatMode;
        const char* statusLine;
    } cases[] = {
        {"LoopStatus", "<'Track'>", 1, "Repeat current song."},
        {"Shuffle", "<true>", 3, "Repeat shuffled playlist."},
        {"Shuffle", "<false>", 2, "Repeat current playlist."},
        {"LoopStatus", "<'None'>", 0, "Repeat mode off."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(gdbusCall(BUS, "org.freedesktop.DBus.Properties.Set",
                            {"org.mpris.MediaPlayer2.Player", c.property, c.value})
                      .exitCode,
                  0);
        EXPECT_EQ(window->repeatMode(), c.repeatMode);
        EXPECT_EQ(status().toStdString(), c.statusLine);
    }
    ASSERT_TRUE(recorder.waitFor("PropertiesChanged"));
}

TEST_F(MprisWindowTest, OpenUriLoadsAFileOutsideThePlaylistAndPlaysIt) {
    // A fully encoded file URL, as an outside client would send it.
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(songs->file("Second.mp3")))
                            .toString(QUrl::FullyEncoded);
    ASSERT_EQ(player("OpenUri", {uri}).exitCode, 0);
    EXPECT_EQ(window->currentFile(), songs->file("Second.mp3"));
    EXPECT_EQ(window->currentIndex(), 0) << "the open command leaves the playlist alone";
    EXPECT_TRUE(window->engine().isPlaying());

    const ClientRun bad = player("OpenUri", {"file:///nonexistent/x.mp3"});
    EXPECT_NE(bad.exitCode, 0);
    // A failed open leaves the window's own error text in the status line.
    EXPECT_EQ(status(), "MPEG Format Error or Unsupported.");
}

TEST_F(MprisWindowTest, PlayerctlControlsTheWindow) {
    ASSERT_EQ(playerctl({"play-pause"}).exitCode, 0);
    EXPECT_EQ(status(), "Playing...");
    EXPECT_EQ(playerctl({"status"}).output, "Playing");

    SignalRecorder recorder(BUS);
    ASSERT_EQ(playerctl({"position", "30"}).exitCode, 0);
    ASSERT_TRUE(recorder.waitFor("Seeked"));
    EXPECT_EQ(recorder.messages.last().arguments().value(0).toLongLong(), 30'000'000);
    // The window shows the new place while it plays on from there.
    const QSlider* slider = window->findChild<QSlider*>("c1028");
    EXPECT_GE(slider->value(), 30);
    // A plain string comparison, which orders zero-padded fixed-width times such as "000:31" after
    // "000:30".
    EXPECT_TRUE(QTest::qWaitFor([&] { return timeText() >= "000:30"; }, 10000))
        << timeText().toStdString();
    // The engine itself must also have moved past 30 s, not just the slider and the label.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->engine().status(true) * window->engine().frameDurationMs() >= 30000; },
        10000));

    EXPECT_EQ(playerctl({"metadata", "--format", "{{artist}}|{{title}}|{{album}}"}).output,
              "Band|First Song|Record");
    ASSERT_EQ(playerctl({"next"}).exitCode, 0);
    EXPECT_EQ(window->currentIndex(), 1);
    EXPECT_EQ(playerctl({"metadata", "title"}).output, "Second Song");
    ASSERT_EQ(playerctl({"play-pause"}).exitCode, 0);
    EXPECT_EQ(status(), "Paused...");
}

TEST_F(MprisWindowTest, QuitClosesTheWindowAndAnOpenDialog) {
    window->show();
    QDialog dialog(window.get());
    dialog.setModal(true);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    // Quit must reject the open modal dialog and then hide the window.
    ASSERT_EQ(gdbusCall(BUS, "org.mpris.MediaPlayer2.Quit").exitCode, 0);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(window->isVisible());
}

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, so the widgets need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
