/*
 * Qt Test suite that drives a PlayerDialog through its child widgets, actions and public calls,
 * and also checks the free helpers for command lines, tray tips and file titles. Most tests build
 * a Harness, which gives each window its own scratch folder, settings file, instance atom file,
 * scripted prompts and null sound device. Each test first calls start() so the window registers in
 * the atom and reads its settings, and then clicks controls found by object name or calls
 * loadFile, onDropFiles and openPlaylist. Results are read back from label texts, enabled states,
 * icon properties, the prompts' record of what was asked, and the engine's playback record. Tests
 * that wait for the end of a file poll with QTest::qWaitFor, so the event loop keeps running.
 */
#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSlider>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ReservedFrequency.h"
#include "common/TagBytes.h"
#include "common/TempFolder.h"
#include "platform/InstanceAtom.h"
#include "playback/WaveDevices.h"
#include "settings/SettingsFiles.h"
#include "tags/MpegFileInfo.h"
#include "ui/CommandLine.h"
#include "ui/PlayerDialog.h"
#include "ui/ScriptedPrompts.h"

using namespace tarvik;

namespace {

// One window on scratch folders: its own settings, atom, scripted prompts and a null device
// that plays fast.
struct Harness {
    // Writes the given settings before the window exists, so the window sees them when it starts.
    // speed goes straight to NullWaveDevice; tests that must act while a file is still playing
    // pass 1 instead of 40. The exit handler records codes instead of ending the process, so tests
    // can check them.
    explicit Harness(const PlayerSettings& settings = PlayerSettings{}, double speed = 40) {
        files.ensureFiles();
        files.saveSettings(settings);
        device = std::make_shared<NullWaveDevice>(speed);
        // Needs prompts, files and atom to be built first; they are declared above window, and C++
        // builds members in declaration order.
        window = std::make_unique<PlayerDialog>(device, prompts, files, atom);
        window->setExitHandler([this](int code) { exitCodes.push_back(code); });
    }

    // Controls are found by the object name "c" followed by the id. qFatal aborts the whole run
    // when one is missing, so a renamed control fails at once rather than giving a null pointer.
    template <typename T = QWidget> T* control(int id) const {
        T* found = window->findChild<T*>(QStringLiteral("c%1").arg(id));
        if (!found) qFatal("no control %d", id);
        return found;
    }
    QString text(int id) const { return control<QLabel>(id)->text(); }
    QString status() const { return text(1008); }
    // Reads the dynamic property "iconId". A widget without it gives an invalid QVariant, which
    // toInt turns into 0.
    int icon(int id) const { return control(id)->property("iconId").toInt(); }
    bool enabled(int id) const { return control(id)->isEnabled(); }
    void click(int id) const { QTest::mouseClick(control(id), Qt::LeftButton); }
    void command(int id) const { control<QAction>(id)->trigger(); }
    // qWaitFor keeps processing events while it polls, so playback threads and timers can post
    // their updates. It returns false once ms passes, which the QVERIFY at each call turns into a
    // failure.
    bool waitFor(const std::function<bool()>& condition, int ms = 15000) const {
        return QTest::qWaitFor(condition, ms);
    }

    // Declared first because files and atom take their paths from folder in their own
    // initializers. Members are destroyed in reverse order, so the window goes before the files
    // and folder it uses.
    TempFolder folder;
    ScriptedPrompts prompts;
    SettingsFiles files{folder.file("config")};
    InstanceAtom atom{folder.file("tarvik.atom")};
    std::shared_ptr<NullWaveDevice> device;
    std::unique_ptr<PlayerDialog> window;
    std::vector<int> exitCodes;
};

// Adjacent literal concatenation: TARVIK_SOURCE_DIR and TARVIK_TEST_DATA must expand to string
// literals given by the build.
const std::string DEMO = TARVIK_SOURCE_DIR "/resources/demo.mp3";
const std::string DATA = TARVIK_TEST_DATA;

// A copy of a test stream under a name of our choosing, optionally with an ID3v1 tag.
std::string media(const Harness& h, const std::string& source, const std::string& name,
                  const std::string& artist = "", const std::string& title = "", int genre = -1) {
    // The ID3v1 tag is the fixed 128-byte block at the end of a file: "TAG", a 30-byte title at
    // offset 3, a 30-byte artist at offset 33 and the genre byte last. A tag is appended only when
    // at least one field is asked for. title and artist must each fit in 30 bytes to stay inside
    // their own fields. A genre of -1 writes 255, which ID3v1 uses for no genre.
    std::string bytes = readBytes(source);
    if (genre >= 0 || !artist.empty() || !title.empty()) {
        std::string tag(128, '\0');
        tag.replace(0, 3, "TAG");
        tag.replace(3, title.size(), title);
        tag.replace(33, artist.size(), artist);
        tag[127] = static_cast<char>(genre < 0 ? 255 : genre);
        bytes += tag;
    }
    // The copy lives in the harness folder, so each test can choose the file name the window
    // shows, such as "My Song.MP3" or a name that is not UTF-8.
    const std::string path = h.folder.file(name);
    writeBytes(path, bytes);
    return path;
}

// Short streams: Layer II stereo (1.5 s), Layer III single channel (3 s).
std::string stereo(const Harness& h, const std::string& name = "stereo.mp3") {
    return media(h, DATA + "/l2-fl10.bit", name);
}
std::string mono(const Harness& h) {
    return media(h, DATA + "/l3-si.bit", "mono.mp3");
}

// Turns off auto-start, so a loaded file waits for Play and the tests decide when playback begins.
PlayerSettings quietSettings() {
    PlayerSettings settings;
    settings.autoStart = 0;
    return settings;
}

// Every line, the last one included, ends in CRLF, matching the bytes a saved playlist is compared
// against.
std::string playlistText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Remembers on which thread each message arrived, and stays open for a while as a modal box
// does, with the window's timers running meanwhile.
struct ModalPrompts : ScriptedPrompts {
    // QTest::qWait spins the event loop for 800 ms, so the window's timers and queued signals run
    // while the message is "open". The thread is recorded before the base call.
    void showMessage(const std::string& caption, const std::string& text,
                     PromptIcon icon) override {
        threads.push_back(QThread::currentThread());
        ScriptedPrompts::showMessage(caption, text, icon);
        QTest::qWait(800);
    }
    std::vector<QThread*> threads;
};

// A sound device that cannot be opened.
struct BrokenDevice : NullWaveDevice {
    // Every open fails, so start() with a file reaches the playback error path.
    bool open(const WaveFormat&) override { return false; }
};

} // namespace

class PlayerDialogTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void startsEmpty();
    void transportStatusAndButtons();
    void loadFailureSaysSoAndDisablesTransport();
    void channelIndicator_data();
    void channelIndicator();
    void repeatModeCycle();
    void endOfFileAdvance_data();
    void endOfFileAdvance();
    void singleFileEndsWithDone();
    void allEntriesFailingEndAfterOnePass();
    void automaticExitAfterCommandLineFile();
    void stopCancelsAutomaticExit();
    void commandLinePlaylistOpensAndKeepsLetterCase();
    void instanceCheck_data();
    void instanceCheck();
    void playlistSaveOpenClearRoundTrip();
    void playlistWithoutEntriesLeavesPlaybackAlone();
    void playlistOf600LinesKeeps511();
    void dropOnStoppedPlayerLoadsFirstNew();
    void dropWhilePlayingOnlyAppends();
    void dropEventKeepsFileNameBytes();
    void fileVanishingWhilePlaying();
    void dropStopsAt1023Entries();
    void dropWithPlaylistsOffLoadsFirstOnly();
    void timeTextsAndSliderRange();
    void titleOf1000MinutesShownWhole();
    void songLineAndTrayTipFromTag();
    void songLineFromId3v2OrApeWhenId3v1HasNoTitle();
    void openPlaylistReadsM3uAndPls();
    void trayTipCut_data();
    void trayTipCut();
    void deviceFailureIsShownOnTheWindowThread();
    void seekingWithTheSlider();
    void keysAndPopups();
    void commandLineStartModes_data();
    void commandLineStartModes();
    void fileTitleCutsAtTheLastSlashAndDot_data();
    void fileTitleCutsAtTheLastSlashAndDot();
};

// With no command-line file, start() still succeeds and registers this instance in the atom;
// find() returning 1 shows exactly one holder.
void PlayerDialogTest::startsEmpty() {
    Harness h;
    QVERIFY(h.window->start(""));
    QCOMPARE(h.text(1036), QStringLiteral("---"));
    QCOMPARE(h.text(1055), QStringLiteral("---:--"));
    QCOMPARE(h.window->windowTitle(), QStringLiteral("Tarvik - [ --- ]"));
    for (int id : {1009, 1014, 1017, 1039, 1038, 1068, 1000, 1077, 1028})
        QVERIFY2(!h.enabled(id), qPrintable(QString::number(id)));
    QCOMPARE(h.icon(1019), 171);
    QCOMPARE(h.icon(1020), 131);
    QCOMPARE(h.atom.find(), 1);
}

// Each step: the command, the status it shows, and Play/Pause/Stop enabled afterwards.
void PlayerDialogTest::transportStatusAndButtons() {
    // Speed 1 keeps DEMO playing through all the steps, so no step meets the end of the file.
    Harness h(quietSettings(), 1);
    QVERIFY(h.window->start(""));
    QVERIFY(h.window->loadFile(DEMO));
    struct Step {
        int button;
        const char* status;
        bool play, pause, stop;
    };
    const Step steps[] = {
        {0, "Ready.", true, false, false},
        {1017, "Ready.", true, false, false}, // Stop is disabled while ready: nothing happens
        {1009, "Playing...", false, true, true},
        {1014, "Paused...", true, false, true},
        {1009, "Resuming...", false, true, true},
        {1017, "Stopped.", true, false, false},
        {1009, "Playing...", false, true, true},
    };
    // A button of 0 means no click: it checks the state right after loading. Controls 1000 and
    // 1028 must stay enabled at every step while a file is loaded.
    for (const Step& step : steps) {
        if (step.button) h.click(step.button);
        const QString where = QStringLiteral("after %1").arg(step.button);
        QVERIFY2(h.status() == QLatin1String(step.status), qPrintable(where + ": " + h.status()));
        QVERIFY2(h.enabled(1009) == step.play, qPrintable(where));
        QVERIFY2(h.enabled(1014) == step.pause, qPrintable(where));
        QVERIFY2(h.enabled(1017) == step.stop, qPrintable(where));
        QVERIFY(h.enabled(1000) && h.enabled(1028));
    }
    // The engine's own refusals, through the tray popup that reaches a disabled command.
    h.click(1017);
    // The popup action is triggered directly because its window button is disabled after Stop.
    // That lets the engine itself answer the repeated stop.
    h.window->findChild<QAction*>("popup1_32793")->trigger();
    QCOMPARE(h.status(), QStringLiteral("Already paused/stopped."));
    QCOMPARE(h.window->trayIconId(), 151);
}

void PlayerDialogTest::loadFailureSaysSoAndDisablesTransport() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    // A FIFO with no writer would block a plain open for reading. Rejecting it here shows the
    // loader refuses it without waiting.
    const std::string fifo = h.folder.file("pipe.mp3");
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    writeBytes(h.folder.file("text.mp3"), "not audio at all");
    for (const std::string& path :
         {h.folder.file("missing.mp3"), h.folder.path(), fifo, h.folder.file("text.mp3")}) {
        // DEMO is loaded first on each pass, so each failure is seen to clear a loaded file and
        // disable its controls, and not just leave an empty window as it was.
        QVERIFY(h.window->loadFile(DEMO));
        QVERIFY(!h.window->loadFile(path));
        QCOMPARE(h.status(), QStringLiteral("MPEG Format Error or Unsupported."));
        QVERIFY(h.window->currentFile().empty());
        QVERIFY(!h.enabled(1009) && !h.enabled(1000) && !h.enabled(1028));
        QCOMPARE(h.text(1036), QStringLiteral("---"));
    }
    // None of those is worth a box; frames of the reserved sampling frequency are.
    QVERIFY(h.prompts.asked.empty());
    // Only this failure raises a prompt; the four bad paths above only set the status text.
    writeBytes(h.folder.file("reserved.mp2"), reservedFrequencyFrames());
    QVERIFY(!h.window->loadFile(h.folder.file("reserved.mp2")));
    QCOMPARE(h.status(), QStringLiteral("MPEG Format Error or Unsupported."));
    QCOMPARE(h.prompts.asked.size(), std::size_t(1));
    QCOMPARE(h.prompts.asked[0].caption, std::string("Stream Error"));
    QCOMPARE(h.prompts.asked[0].text, std::string("Sample frequency not supported."));
}

void PlayerDialogTest::channelIndicator_data() {
    QTest::addColumn<bool>("monoFile");
    QTest::addColumn<int>("modeCode");
    QTest::addColumn<int>("withSurround");
    QTest::addColumn<int>("withoutSurround");
    // A single-channel file shows the same icon pair as a stereo file with mode code 0, whatever
    // mode code is set.
    QTest::newRow("stereo file, stereo") << false << 1 << 170 << 162;
    QTest::newRow("stereo file, mono") << false << 0 << 173 << 166;
    QTest::newRow("stereo file, downmix") << false << 3 << 172 << 174;
    QTest::newRow("mono file, stereo") << true << 1 << 173 << 166;
    QTest::newRow("mono file, downmix") << true << 3 << 173 << 166;
}

void PlayerDialogTest::channelIndicator() {
    QFETCH(bool, monoFile);
    QFETCH(int, modeCode);
    QFETCH(int, withSurround);
    QFETCH(int, withoutSurround);
    PlayerSettings settings = quietSettings();
    settings.outputModeCode = modeCode;
    Harness h(settings);
    QVERIFY(h.window->start(""));
    QVERIFY(h.window->loadFile(monoFile ? mono(h) : stereo(h)));
    QCOMPARE(h.icon(1019), withSurround);
    // Playback is started before 1001 is toggled. Each click flips the setting, so two clicks
    // bring back the icon first seen.
    h.click(1009);
    h.click(1001);
    QCOMPARE(h.status(), QStringLiteral("Digital Enhancement disabled."));
    QCOMPARE(h.icon(1019), withoutSurround);
    h.click(1001);
    QCOMPARE(h.status(), QStringLiteral("Digital Enhancement enabled."));
    QCOMPARE(h.icon(1019), withSurround);
}

void PlayerDialogTest::repeatModeCycle() {
    Harness h;
    QVERIFY(h.window->start(""));
    const struct {
        const char* text;
        int icon;
    } cycle[] = {{"Repeat current song.", 130},
                 {"Repeat current playlist.", 133},
                 {"Repeat shuffled playlist.", 132},
                 {"Repeat mode off.", 131}};
    // Four clicks cover the whole cycle and end back at off. Other tests rely on this order: n
    // clicks from a fresh window select mode n (0 off, 1 song, 2 playlist, 3 shuffle).
    for (const auto& step : cycle) {
        h.click(1090);
        QCOMPARE(h.status(), QLatin1String(step.text));
        QCOMPARE(h.icon(1020), step.icon);
    }
}

// Two entries, the last one playing, left to run to its end.
void PlayerDialogTest::endOfFileAdvance_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("indexAfter");
    QTest::addColumn<QString>("status");
    // With repeat off, the index moves past the last entry (2 of 2 entries) and playback stops.
    // Song mode keeps index 1, playlist mode wraps to 0, and shuffle over a single entry can only
    // pick 0.
    QTest::newRow("off") << 0 << 2 << 2 << "Exhausted the playlist...";
    QTest::newRow("song") << 1 << 2 << 1 << "Playing...";
    QTest::newRow("playlist") << 2 << 2 << 0 << "Playing...";
    QTest::newRow("shuffle, one entry") << 3 << 1 << 0 << "Playing...";
}

void PlayerDialogTest::endOfFileAdvance() {
    QFETCH(int, mode);
    QFETCH(int, entries);
    QFETCH(int, indexAfter);
    QFETCH(QString, status);
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    std::vector<std::string> files;
    for (int i = 0; i < entries; ++i)
        files.push_back(stereo(h, "s" + std::to_string(i) + ".mp3"));
    // Dropping on a stopped player fills the list; playEntry(last) then plays its last entry, so
    // the end of that file decides what comes next.
    h.window->onDropFiles(files);
    for (int i = 0; i < mode; ++i)
        h.click(1090);
    const int last = entries - 1;
    h.window->playEntry(last);
    QCOMPARE(h.window->currentIndex(), last);
    // The end of the file prepares the engine afresh: a new playback record.
    const auto playing = h.window->engine().shared();
    QVERIFY(h.waitFor([&] { return h.window->engine().shared() != playing; }));
    QVERIFY(h.waitFor([&] { return h.status() == status; }));
    QCOMPARE(h.window->currentIndex(), indexAfter);
    if (mode == 0) {
        QVERIFY(h.enabled(1039)); // currentIndex != count - 1
        QVERIFY(h.enabled(1038));
        QVERIFY(!h.window->engine().isPlaying());
    } else {
        QVERIFY(h.window->engine().isPlaying());
    }
    // No repeat mode makes the window exit when files were dropped rather than given on the
    // command line.
    QVERIFY(h.exitCodes.empty());
}

// A file opened without a list: the end says "Done." and nothing about a playlist.
void PlayerDialogTest::singleFileEndsWithDone() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    QVERIFY(h.window->loadFile(stereo(h)));
    h.click(1009);
    // Waiting for the record to change and only then reading the status avoids reading
    // "Playing..." from before the end.
    const auto playing = h.window->engine().shared();
    QVERIFY(h.waitFor([&] { return h.window->engine().shared() != playing; }));
    QCOMPARE(h.status(), QStringLiteral("Done."));
    QVERIFY(h.enabled(1009) && !h.enabled(1017));
    // After the end, the slider is back at 0, and the list buttons stay disabled because there is
    // no list.
    QCOMPARE(h.control<QSlider>(1028)->value(), 0);
    QVERIFY(!h.enabled(1039) && !h.enabled(1038));
}

void PlayerDialogTest::allEntriesFailingEndAfterOnePass() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    const std::vector<std::string> files = {stereo(h, "a.mp3"), stereo(h, "b.mp3"),
                                            stereo(h, "c.mp3")};
    h.window->onDropFiles(files);
    // Two clicks select repeat playlist, so the advance would wrap back to 0 if any entry could
    // play.
    h.click(1090);
    h.click(1090); // repeat the playlist: the advance wraps
    h.window->playEntry(0);
    QVERIFY(h.window->engine().isPlaying());
    // The list's files vanish while the first one plays (it is already open).
    for (const std::string& path : files)
        QVERIFY(std::remove(path.c_str()) == 0);
    // a.mp3 plays to its end because it is already open. b and c then fail, and the wrap to a
    // fails too, so the pass stops at index 3 (equal to the count) instead of looping.
    QVERIFY(h.waitFor([&] { return h.status() == QLatin1String("Exhausted the playlist..."); }));
    QCOMPARE(h.window->currentIndex(), 3);
    QCOMPARE(h.window->playlistCount(), 3); // nothing lost from the list
    // The status is checked again 300 ms later to show the window stopped for good and does not
    // keep retrying the dead entries.
    QTest::qWait(300);
    QCOMPARE(h.status(), QStringLiteral("Exhausted the playlist..."));
}

void PlayerDialogTest::automaticExitAfterCommandLineFile() {
    Harness h(quietSettings());
    h.window->show();
    // A file given to start() sets start mode 1, and playback begins even with autoStart at 0.
    QVERIFY(h.window->start(stereo(h)));
    QCOMPARE(h.window->startMode(), 1);
    QVERIFY(h.window->engine().isPlaying()); // whatever Auto-Start says
    // At the end of a command-line file the window hides itself and unloads the engine; no exit
    // code is checked here.
    QVERIFY(h.waitFor([&] { return !h.window->isVisible(); }));
    QVERIFY(!h.window->engine().isLoaded());
}

void PlayerDialogTest::stopCancelsAutomaticExit() {
    Harness h(quietSettings());
    h.window->show();
    QVERIFY(h.window->start(stereo(h)));
    // Stop resets the start mode to 0, so a later play to the end leaves the window open with
    // "Done.".
    h.click(1017);
    QCOMPARE(h.window->startMode(), 0);
    h.click(1009);
    QVERIFY(h.waitFor([&] { return h.status() == QLatin1String("Done."); }));
    QVERIFY(h.window->isVisible());
}

void PlayerDialogTest::commandLinePlaylistOpensAndKeepsLetterCase() {
    Harness h(quietSettings());
    const std::string song = stereo(h, "My Song.MP3");
    const std::string list = h.folder.file("Road Trip.MPL");
    // A line starting with "@" sets the playlist title ("Road"). The song line is the full path,
    // kept with its letter case.
    writeBytes(list, playlistText({"@Road", song}));
    QVERIFY(h.window->start(list));
    // The ".MPL" extension in capitals is still taken as a playlist, so start mode is 2.
    QCOMPARE(h.window->startMode(), 2);
    QCOMPARE(h.window->playlistCount(), 1);
    QCOMPARE(h.window->playlistTitle(), std::string("Road"));
    QCOMPARE(h.window->currentFile(), song);
    QCOMPARE(h.text(1036), QStringLiteral("My Song"));
    QCOMPARE(h.window->playlistPath(), list);
}

void PlayerDialogTest::instanceCheck_data() {
    QTest::addColumn<int>("heldBefore");
    QTest::addColumn<bool>("checkOn");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("heldAfterStart");
    QTest::addColumn<bool>("asked");
    // heldBefore other holders register through a second InstanceAtom on the same file. With the
    // check on, one holder means a question; with it off, two holders are replaced without asking
    // and the count becomes 1. In the refused row the count still reads 2 after start.
    QTest::newRow("first instance") << 0 << true << false << true << 1 << false;
    QTest::newRow("check off: take over silently") << 2 << false << false << true << 1 << false;
    QTest::newRow("check on, yes") << 1 << true << true << true << 1 << true;
    QTest::newRow("check on, no") << 1 << true << false << false << 2 << true;
}

void PlayerDialogTest::instanceCheck() {
    QFETCH(int, heldBefore);
    QFETCH(bool, checkOn);
    QFETCH(bool, answerYes);
    QFETCH(bool, runs);
    QFETCH(int, heldAfterStart);
    QFETCH(bool, asked);
    PlayerSettings settings = quietSettings();
    settings.checkInstances = checkOn;
    Harness h(settings);
    // The other instances: users of the same atom file.
    InstanceAtom other(h.atom.path());
    for (int i = 0; i < heldBefore; ++i)
        other.add();
    h.prompts.answers = {answerYes};
    h.window->show();
    QCOMPARE(h.window->start(stereo(h)), runs);
    QCOMPARE(h.atom.find(), heldAfterStart);
    QCOMPARE(h.window->isVisible(), runs);
    QCOMPARE(!h.prompts.asked.empty(), asked);
    if (asked) {
        QCOMPARE(h.prompts.asked[0].caption, std::string("Tarvik Instantiation Warning"));
        QCOMPARE(h.prompts.asked[0].text,
                 std::string("A copy of Tarvik is already registered as running. Override and "
                             "continue anyhow?"));
    }
    // A refused start must not open the command-line file.
    if (!runs) QVERIFY(!h.window->engine().isLoaded()); // the command-line file is not opened
    // The test removes the window's own hold; the count then drops to 0 after a run, or back to
    // heldBefore after a refusal.
    h.atom.remove();                                    // what the program does at exit
    QCOMPARE(h.atom.find(), runs ? 0 : heldBefore);
}

void PlayerDialogTest::playlistSaveOpenClearRoundTrip() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    // Saving an empty list only shows a message and writes nothing.
    h.command(32782);
    QCOMPARE(h.prompts.asked.back().text, std::string("Nothing to save!"));
    // A name that is not UTF-8 and one with blanks, stored back byte for byte.
    const std::vector<std::string> files = {stereo(h, "caf\xe9 song.mp3"), mono(h)};
    h.window->onDropFiles(files);
    QCOMPARE(h.window->playlistCount(), 2);

    const std::string chosen = h.folder.file("list.mpl");
    // The next file dialog answers with this path. The saved text is two header lines, then each
    // entry as a full path, each ending in CRLF.
    h.prompts.files = {chosen};
    h.command(32782);
    QCOMPARE(h.prompts.asked.back().caption, std::string("Save Playlist"));
    QCOMPARE(h.prompts.asked.back().text, std::string("Wrote 2 songs to the playlist."));
    QCOMPARE(readBytes(chosen),
             playlistText({"!Tarvik Playlist", "#Created by Tarvik", files[0], files[1]}));
    QCOMPARE(h.window->playlistPath(), chosen);

    // Answering no to the confirmation leaves both entries; only a yes clears them.
    h.prompts.answers = {false};
    h.command(32781);
    QCOMPARE(h.prompts.asked.back().caption, std::string("Confirmation"));
    QCOMPARE(h.window->playlistCount(), 2);
    h.prompts.answers = {true};
    h.command(32781);
    QCOMPARE(h.status(), QStringLiteral("Cleared Playlist..."));
    QCOMPARE(h.window->playlistCount(), 0);
    QVERIFY(!h.enabled(1039) && !h.enabled(1038) && !h.enabled(1068));
    // Clearing the list disables the list controls but does not unload the playing file.
    QCOMPARE(h.window->currentFile(), files[0]); // the loaded file stays

    const std::size_t before = h.prompts.asked.size();
    h.prompts.files = {chosen};
    // Opening pushes two prompts: the file dialog, then a note whose text is the header line
    // without its leading "!". There is no "@" line, so the title falls back to "Unknown" and the
    // first entry becomes current.
    h.command(32779);
    QCOMPARE(h.prompts.asked.size(), before + 2); // the dialog, then the note
    QCOMPARE(h.prompts.asked.back().caption, std::string("Collection Note"));
    QCOMPARE(h.prompts.asked.back().text, std::string("Tarvik Playlist"));
    QCOMPARE(h.window->playlistEntries(), files);
    QCOMPARE(h.window->playlistTitle(), std::string("Unknown"));
    QCOMPARE(h.window->currentIndex(), 0);
}

// A list holding only the header lines, and one that cannot be read: both leave an empty list
// and the playing file playing.
void PlayerDialogTest::playlistWithoutEntriesLeavesPlaybackAlone() {
    // Speed 1 keeps DEMO playing for the whole loop, so "still playing" means untouched and not
    // restarted.
    Harness h(quietSettings(), 1);
    QVERIFY(h.window->start(""));
    QVERIFY(h.window->loadFile(DEMO));
    h.click(1009);
    const auto playback = h.window->engine().shared();
    const std::string headerOnly = h.folder.file("empty.mpl");
    writeBytes(headerOnly, playlistText({"!Tarvik Playlist", "#Created by Tarvik"}));
    for (const std::string& list : {headerOnly, h.folder.file("missing.mpl")}) {
        // A dropped file makes the list non-empty each time, so the drop back to 0 shows that
        // opening the list replaced it.
        h.window->onDropFiles({mono(h)});
        QCOMPARE(h.window->playlistCount(), 1);
        h.window->openPlaylist(list);
        QCOMPARE(h.window->playlistCount(), 0);
        QCOMPARE(h.window->playlistTitle(), std::string("Unknown"));
        QVERIFY(h.window->engine().isPlaying());
        // The same shared() record shows playback was neither stopped nor prepared again.
        QCOMPARE(h.window->engine().shared(), playback);
        QCOMPARE(h.window->currentFile(), DEMO);
    }
    QCOMPARE(h.prompts.asked.size(), std::size_t(1)); // the note of the readable list only
    QCOMPARE(h.prompts.asked[0].caption, std::string("Collection Note"));
}

void PlayerDialogTest::playlistOf600LinesKeeps511() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    const std::string song = stereo(h);
    // 600 copies of one valid path: 511 are kept, and the cut raises no prompt.
    std::vector<std::string> lines(600, song);
    const std::string list = h.folder.file("long.mpl");
    writeBytes(list, playlistText(lines));
    h.window->openPlaylist(list);
    QCOMPARE(h.window->playlistCount(), 511);
    QVERIFY(h.prompts.asked.empty());
}

void PlayerDialogTest::dropOnStoppedPlayerLoadsFirstNew() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    const std::string fifo = h.folder.file("pipe.mp3");
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    // The folder and the FIFO are skipped with one notification each. The three files left are
    // kept in their order, and the first of them is loaded because the player was stopped.
    const std::vector<std::string> dropped = {stereo(h, "a.mp3"), h.folder.path(), fifo, mono(h),
                                              stereo(h, "b.mp3")};
    h.window->onDropFiles(dropped);
    QCOMPARE(h.status(), QStringLiteral("Dropped 3 into playlist of 3..."));
    QCOMPARE(h.window->currentIndex(), 0);
    QCOMPARE(h.window->currentFile(), dropped[0]);
    QCOMPARE(h.prompts.asked.size(), std::size_t(2));
    for (const auto& prompt : h.prompts.asked)
        QCOMPARE(prompt.caption, std::string("Drag and Drop Notification"));
    QCOMPARE(h.prompts.asked[0].text, "Skipped bad file: " + h.folder.path());
    // At index 0 of 3, control 1039 is enabled and 1038 is not.
    QVERIFY(h.enabled(1039) && !h.enabled(1038) && h.enabled(1068));
}

void PlayerDialogTest::dropWhilePlayingOnlyAppends() {
    Harness h(quietSettings(), 1);
    QVERIFY(h.window->start(""));
    QVERIFY(h.window->loadFile(DEMO));
    h.click(1009);
    // Recorded so the test can show the drop did not restart or replace the playback in progress.
    const auto thread = h.window->engine().shared();
    h.window->onDropFiles({stereo(h, "a.mp3"), mono(h)});
    QCOMPARE(h.status(), QStringLiteral("Dropped 2 into playlist of 2..."));
    QCOMPARE(h.window->currentFile(), DEMO);
    QVERIFY(h.window->engine().isPlaying());
    QCOMPARE(h.window->engine().shared(), thread); // the same playback goes on
    // -1 because the playing file came from loadFile and not from the list.
    QCOMPARE(h.window->currentIndex(), -1);
}

// A drop as the desktop delivers it: file URLs, one of them naming bytes that are not UTF-8.
void PlayerDialogTest::dropEventKeepsFileNameBytes() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    const std::string odd = stereo(h, "caf\xe9.mp3");
    const std::string plain = mono(h);
    QMimeData data;
    // The first URL is built from the raw bytes, percent-encoded with "/" left alone, so 0xE9
    // survives as a byte and not as text. The https URL must be dropped without any prompt.
    data.setUrls({QUrl::fromEncoded(QByteArray("file://") +
                                    QByteArray::fromStdString(odd).toPercentEncoding("/")),
                  QUrl::fromLocalFile(QString::fromStdString(plain)),
                  QUrl(QStringLiteral("https://example.org/x.mp3"))});
    // The drag enter has to be accepted, or a real drop would never be delivered; the drop is then
    // sent directly.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h.window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h.window.get(), &drop);
    // The drop event goes through the same path as onDropFiles: the list gets both local files in
    // order and the first is loaded.
    QCOMPARE(h.window->playlistEntries(), (std::vector<std::string>{odd, plain}));
    QCOMPARE(h.window->currentFile(), odd);
    QVERIFY(h.prompts.asked.empty());
}

// The playing file is deleted: it plays to its end (it is open), then cannot be prepared
// again; the window says so and offers nothing it cannot do.
void PlayerDialogTest::fileVanishingWhilePlaying() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    const std::string song = stereo(h);
    QVERIFY(h.window->loadFile(song));
    // Repeat song makes the end of the file try to prepare the deleted path again, which is the
    // failure this test waits for.
    h.click(1090); // repeat the song
    h.click(1009);
    QVERIFY(std::remove(song.c_str()) == 0);
    QVERIFY(h.waitFor([&] { return h.status() == QLatin1String("Cannot start MPEG..."); }));
    // After that failure, every transport control and the slider are disabled and the time text
    // returns to its placeholder.
    QVERIFY(!h.enabled(1009) && !h.enabled(1014) && !h.enabled(1017) && !h.enabled(1028));
    QCOMPARE(h.text(1055), QStringLiteral("---:--"));
}

void PlayerDialogTest::dropStopsAt1023Entries() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    // 1030 copies of one path: the list stops at 1023 and the status counts only those. A later
    // drop adds nothing and shows no prompt.
    h.window->onDropFiles(std::vector<std::string>(1030, stereo(h)));
    QCOMPARE(h.window->playlistCount(), 1023);
    QCOMPARE(h.status(), QStringLiteral("Dropped 1023 into playlist of 1023..."));
    h.window->onDropFiles({mono(h)});
    QCOMPARE(h.window->playlistCount(), 1023);
    QVERIFY(h.prompts.asked.empty());
}

void PlayerDialogTest::dropWithPlaylistsOffLoadsFirstOnly() {
    PlayerSettings settings = quietSettings();
    // With drag-and-drop playlists off, only the first dropped file is loaded, the list stays
    // empty and the status is "Ready.".
    settings.dragDropPlaylists = 0;
    Harness h(settings);
    QVERIFY(h.window->start(""));
    const std::string first = mono(h);
    h.window->onDropFiles({first, stereo(h)});
    QCOMPARE(h.window->playlistCount(), 0);
    QCOMPARE(h.window->currentFile(), first);
    QCOMPARE(h.status(), QStringLiteral("Ready."));
}

void PlayerDialogTest::timeTextsAndSliderRange() {
    // 1152 samples at 44.1 kHz: 26.12 ms frames count as D = 26.
    Harness h(quietSettings(), 1);
    QVERIFY(h.window->start(""));
    const std::string song = media(h, DATA + "/l3-sin1k0db.bit", "sine.mp3");
    QVERIFY(h.window->loadFile(song));
    MpegFileInfo info;
    QVERIFY(info.open(song));
    QCOMPARE(static_cast<int>(h.window->engine().frameDurationMs()), 26);
    const int seconds = static_cast<int>(info.frameCount() * 26 / 1000);
    QCOMPARE(h.control<QSlider>(1028)->maximum(), seconds);
    QCOMPARE(h.text(1055).toStdString(), formatPlayTime(info.frameCount() * 26));
    h.click(1009);
    // Waiting for a time text other than "000:00" shows the display updates while playing. Only
    // the seconds field after the colon is read, and it must be between 2 and the length in
    // seconds.
    QVERIFY(h.waitFor([&] { return h.window->engine().status(true) >= 80; }));
    QVERIFY(h.waitFor([&] { return h.text(1055) != QLatin1String("000:00"); }));
    const int shownSeconds = h.text(1055).section(':', 1).toInt();
    QVERIFY(shownSeconds >= 2 && shownSeconds <= seconds);
}

void PlayerDialogTest::titleOf1000MinutesShownWhole() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    // 8 kbit/s frames, then a long run of silence-length bytes: more than 1000 minutes.
    const std::string path = media(h, DATA + "/M2L3_bitrate_16_all.bit", "long.mp3");
    // truncate extends the file with zero bytes up to 70,000,000. At 8 kbit/s (1000 bytes per
    // second) that is about 70,000 s, or roughly 1166 minutes 40 seconds.
    QCOMPARE(::truncate(path.c_str(), 70'000'000), 0);
    QVERIFY(h.window->loadFile(path));
    MpegFileInfo info;
    QVERIFY(info.open(path));
    QVERIFY(info.playTimeMs() >= 1000u * 60'000u);
    QCOMPARE(h.text(1055).toStdString(), formatPlayTime(info.playTimeMs()));
    // The colon at index 4 means four minute digits are shown, none cut off.
    QCOMPARE(h.text(1055).indexOf(':'), 4);
}

void PlayerDialogTest::songLineAndTrayTipFromTag() {
    PlayerSettings settings = quietSettings();
    Harness h(settings);
    QVERIFY(h.window->start(""));
    // Both fit the 30-byte ID3v1 fields. The song line is 28 + 3 + 29 = 60 characters, so the
    // window title is 11 + 60 + 2 = 73, which is longer than the 63 a tray tip keeps, and the tip
    // is cut.
    const std::string artist = "An Artist Whose Name Is Long";
    const std::string title = "And A Song Title Of Thirty Ch";
    QVERIFY(h.window->loadFile(media(h, DATA + "/l2-fl10.bit", "t.mp3", artist, title, 17)));
    const QString song = QString::fromStdString(artist + " : " + title);
    QCOMPARE(h.text(1036), song);
    QVERIFY(h.enabled(1077));
    QCOMPARE(h.window->windowTitle(), "Tarvik - [ " + song + " ]");
    QCOMPARE(h.window->trayTip(), trayTipText(h.window->windowTitle()));
    QCOMPARE(h.window->trayTip().size(), 63);
    // Without a tag, the song line falls back to the file name without its extension, and control
    // 1077 turns off.
    QVERIFY(h.window->loadFile(media(h, DATA + "/l2-fl10.bit", "Untagged.mp3")));
    QCOMPARE(h.text(1036), QStringLiteral("Untagged"));
    QVERIFY(!h.enabled(1077));
}

void PlayerDialogTest::songLineFromId3v2OrApeWhenId3v1HasNoTitle() {
    using namespace tagbytes;
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    const std::string stream = readBytes(DATA + "/l2-fl10.bit");
    const std::string id3 = id3v2({pictureFrame(),
                                   {"TIT2", textPayload("V2 Title \xe9")},
                                   {"TPE1", textPayload("V2 Artist")},
                                   {"TALB", textPayload("V2")}},
                                  {4, true, true, 32});
    const std::string ape = apeV2({{"Title", "Ape \xc3\xa9"}, {"Artist", "Ape Band"}});
    struct Case {
        const char* name;
        std::string bytes;
        QString song;
        bool id3v1;
    };
    // The order of choice: an ID3v1 title wins. Otherwise ID3v2 is used before APEv2. With no
    // title anywhere, the file title "plain" is used together with an ID3v1 artist.
    const std::vector<Case> cases = {
        {"v2.4 with picture, APEv2, untitled ID3v1", id3 + stream + ape + id3v1("", "V1 Artist"),
         QStringLiteral("V2 Artist : V2 Title \u00e9"), true},
        {"APEv2 only", stream + ape, QStringLiteral("Ape Band : Ape \u00e9"), false},
        {"an ID3v1 title wins", id3 + stream + ape + id3v1("V1 Title", ""),
         QStringLiteral("V1 Title"), true},
        {"no title anywhere", stream + id3v1("", "V1 Artist"), QStringLiteral("V1 Artist : plain"),
         true},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same path, so the file-title fallback always reads "plain".
        const std::string path = h.folder.file("plain.mp3");
        writeBytes(path, c.bytes);
        QVERIFY2(h.window->loadFile(path), c.name);
        QVERIFY2(h.text(1036) == c.song, qPrintable(h.text(1036)));
        QCOMPARE(h.window->windowTitle(), "Tarvik - [ " + c.song + " ]");
        QCOMPARE(h.window->trayTip(), trayTipText(h.window->windowTitle()));
        QCOMPARE(h.enabled(1077), c.id3v1); // the ID indicator still means ID3v1
        // MPRIS names the track as the window does.
        const SongNames names = h.window->currentSongNames();
        // The names reported for the track must join into the same song line, with no " : " when
        // the artist is empty.
        QCOMPARE(names.artist.isEmpty() ? names.title : names.artist + " : " + names.title, c.song);
    }
}

// An M3U with a relative, an absolute, a missing entry and a stream, and a PLS: entries are
// resolved against the list's folder, the stream is reported once, saving writes a .mpl.
void PlayerDialogTest::openPlaylistReadsM3uAndPls() {
    Harness h(quietSettings());
    QVERIFY(h.window->start(""));
    const std::string first = stereo(h, "one.mp3");
    const std::string second = mono(h);
    const std::string m3u = h.folder.file("list.m3u8");
    // Starts with a UTF-8 byte-order mark, then "#" lines that are not entries. "one.mp3" is
    // relative and is resolved against the list's folder; missing.mp3 and the http line are
    // skipped, each with its own prompt.
    writeBytes(m3u, "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:2,One\r\none.mp3\r\n" + second +
                        "\r\nmissing.mp3\r\nhttp://radio.example/live\r\n");
    h.prompts.files = {m3u};
    h.command(32779);
    // The first prompt is the file dialog itself, and its filter must list the m3u8 and pls
    // patterns.
    QCOMPARE(h.prompts.asked.front().caption, std::string("Open Playlist File"));
    QVERIFY(h.prompts.asked.front().text.find("*.m3u8") != std::string::npos);
    QVERIFY(h.prompts.asked.front().text.find("*.pls") != std::string::npos);
    QCOMPARE(h.window->playlistEntries(), (std::vector<std::string>{first, second}));
    QCOMPARE(h.window->currentFile(), first);
    QCOMPARE(h.prompts.asked.size(), std::size_t{3});
    QCOMPARE(h.prompts.asked[1].text, "Skipped bad file: " + h.folder.file("missing.mp3"));
    QCOMPARE(h.prompts.asked[2].text,
             std::string("Skipped 1 network address: only files on this computer are played."));

    const std::string pls = h.folder.file("list.pls");
    // PLS entries are ordered by their File number, not by line order, so File1 (mono.mp3) comes
    // first.
    writeBytes(pls, "[playlist]\nFile2=one.mp3\nFile1=mono.mp3\nNumberOfEntries=2\n");
    h.window->openPlaylist(pls);
    QCOMPARE(h.window->playlistEntries(), (std::vector<std::string>{second, first}));

    // The chosen name has no extension, so ".mpl" is added on saving.
    h.prompts.files = {h.folder.file("saved")};
    h.command(32782);
    QCOMPARE(readBytes(h.folder.file("saved.mpl")),
             playlistText({"!Tarvik Playlist", "#Created by Tarvik", second, first}));
}

void PlayerDialogTest::trayTipCut_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tip");
    const QString exact(63, QLatin1Char('a'));
    QTest::newRow("short") << "Tarvik - [ --- ]"
                           << "Tarvik - [ --- ]";
    QTest::newRow("63") << exact << exact;
    // Worked example: 64 characters become 60 characters plus "...", 63 in all, while exactly 63
    // are kept unchanged.
    QTest::newRow("64") << exact + "b" << QString(60, QLatin1Char('a')) + "...";
    // A character outside the basic plane at the cut is kept whole or not at all.
    const QString wide =
        QString(59, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x8E\xB5") + "zzzz";
    QTest::newRow("wide character at the cut") << wide << QString(59, QLatin1Char('a')) + "...";
}

void PlayerDialogTest::trayTipCut() {
    QFETCH(QString, title);
    QFETCH(QString, tip);
    QCOMPARE(trayTipText(title), tip);
    QVERIFY(trayTipText(title).size() <= 63);
}

// Started with a file whose playback cannot reach the device: the message comes from the
// window's thread, and while it is up the ended thread is not taken for the file's end (which
// would close the window under the message and skip the exit status).
void PlayerDialogTest::deviceFailureIsShownOnTheWindowThread() {
    // Built by hand instead of through Harness, because it needs ModalPrompts and BrokenDevice,
    // and it uses the settings files without writing any.
    TempFolder folder;
    ModalPrompts prompts;
    SettingsFiles files(folder.file("config"));
    InstanceAtom atom(folder.file("atom"));
    std::vector<int> codes;
    PlayerDialog window(std::make_shared<BrokenDevice>(), prompts, files, atom);
    // Checks that the window is still visible when the exit code arrives, so the message closed
    // before the window did.
    window.setExitHandler([&](int code) {
        codes.push_back(code);
        QVERIFY(window.isVisible());
    });
    window.show();
    QVERIFY(window.start(DEMO));
    QVERIFY(QTest::qWaitFor([&] { return !codes.empty(); }, 10000));
    // Exactly one exit call, with code -1, after the failure.
    QCOMPARE(codes, std::vector<int>{-1});
    QCOMPARE(prompts.asked.back().caption, std::string("Audio playback error"));
    QCOMPARE(prompts.asked.back().text, std::string("Could not open wave device."));
    // The recorded thread of the last message must be the test's thread, which runs the window.
    QCOMPARE(prompts.threads.back(), QThread::currentThread());
}

void PlayerDialogTest::seekingWithTheSlider() {
    Harness h(quietSettings(), 1);
    QVERIFY(h.window->start(""));
    QVERIFY(h.window->loadFile(DEMO));
    h.click(1009);
    QSlider* slider = h.control<QSlider>(1028);
    // setSliderPosition alone does not change the value. triggerAction with SliderMove copies the
    // position into the value and emits actionTriggered, as a user drag would.
    slider->setSliderPosition(10);
    slider->triggerAction(QAbstractSlider::SliderMove);
    // seeksDone counts the seeks the playback record has carried out; the wait then expects the
    // seconds field to reach 10.
    QVERIFY(h.waitFor([&] { return h.window->engine().shared()->seeksDone.load() >= 1; }));
    QVERIFY(h.waitFor([&] { return h.text(1055).section(':', 1).toInt() >= 10; }, 5000));
    QVERIFY(h.window->engine().isPlaying());
    // Seeking leaves the start mode at 0, since no command-line file was given.
    QCOMPARE(h.window->startMode(), 0);
}

void PlayerDialogTest::keysAndPopups() {
    Harness h(quietSettings());
    h.window->show();
    h.window->activateWindow();
    // Key clicks reach only the active window, so the test waits until the window is active before
    // sending Return.
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    QVERIFY(h.window->start(""));
    QVERIFY(h.window->loadFile(DEMO));
    QTest::keyClick(h.window.get(), Qt::Key_Return);
    QCOMPARE(h.status(), QStringLiteral("Playing..."));
    h.window->findChild<QAction*>("popup1_32794")->trigger(); // Stop
    QCOMPARE(h.status(), QStringLiteral("Stopped."));
    h.window->findChild<QAction*>("popup1_32797")->trigger(); // Repeat Mode
    QCOMPARE(h.status(), QStringLiteral("Repeat current song."));
    // Going by the assertions, the action named popup1_32788 leaves the window shown.
    h.window->findChild<QAction*>("popup1_32788")->trigger(); // Exit: closes only the menu
    QVERIFY(h.window->isVisible());
    QVERIFY(!h.window->findChild<QAction*>("popup0_32790")->isEnabled());
    // Escape hides the window and unloads the engine.
    QTest::keyClick(h.window.get(), Qt::Key_Escape);
    QVERIFY(!h.window->isVisible());
    QVERIFY(!h.window->engine().isLoaded());
}

void PlayerDialogTest::commandLineStartModes_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("mode");
    QTest::newRow("none") << "" << 0;
    // Extension checks ignore letter case. mp3, mp2 and mpa give mode 1; mpl, m3u, m3u8 and pls
    // give mode 2; any other extension gives 0. For a non-zero mode, startFile holds the whole
    // line, blanks included.
    QTest::newRow("mixed case") << "/music/Song.MP3" << 1;
    QTest::newRow("blanks") << "/my music/a song.mp3" << 1;
    QTest::newRow("layer II") << "/music/x.Mp2" << 1;
    QTest::newRow("mpa") << "/music/x.mpa" << 1;
    QTest::newRow("both: playlist wins") << "/a/x.mp3 /b/y.mpl" << 2;
    QTest::newRow("playlist") << "/lists/Road.MPL" << 2;
    QTest::newRow("m3u") << "/lists/Road.m3u" << 2;
    QTest::newRow("m3u8") << "/lists/Road.M3U8" << 2;
    QTest::newRow("pls") << "/lists/Road.pls" << 2;
    QTest::newRow("other") << "/music/x.ogg" << 0;
}

void PlayerDialogTest::commandLineStartModes() {
    QFETCH(QString, line);
    QFETCH(int, mode);
    const StartRequest request = parseStartRequest(line.toStdString());
    QCOMPARE(request.startMode, mode);
    QCOMPARE(QString::fromStdString(request.startFile), mode ? line : QString());
    // Arguments split at blanks are joined again with single spaces, giving back one path.
    QCOMPARE(joinArguments({"/my", "music/a", "song.mp3"}), std::string("/my music/a song.mp3"));
}

void PlayerDialogTest::fileTitleCutsAtTheLastSlashAndDot_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/music/Song.mp3"
                           << "Song";
    QTest::newRow("two dots") << "/music/a.b.mp3"
                              << "a.b";
    QTest::newRow("no folder") << "Song.mp3"
                               << "Song";
    // The dot must come after the last slash: "/mus.ic/Song" and "Song" have no extension and give
    // an empty title, while "a.b.mp3" is cut only at its last dot.
    QTest::newRow("dot only in folder") << "/mus.ic/Song"
                                        << "";
    QTest::newRow("no dot") << "Song"
                            << "";
}

void PlayerDialogTest::fileTitleCutsAtTheLastSlashAndDot() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(QString::fromStdString(fileTitle(path.toStdString())), title);
}

// QTEST_MAIN creates the application object and runs every private slot in declaration order, each
// _data slot feeding the test of the same name. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(PlayerDialogTest)
#include "PlayerDialogTest.moc"
