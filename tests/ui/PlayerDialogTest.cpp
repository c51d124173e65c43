#include <QAction>
#include <QLabel>
#include <QSlider>
#include <QtTest>

#include <functional>
#include <memory>

#include "common/TempFolder.h"
#include "platform/InstanceAtom.h"
#include "playback/WaveDevices.h"
#include "settings/SettingsFiles.h"
#include "tags/MpegFileInfo.h"
#include "ui/CommandLine.h"
#include "ui/PlayerDialog.h"
#include "ui/ScriptedPrompts.h"

namespace {

// One window on scratch folders: its own settings, atom, scripted prompts and a null device
// that plays fast.
struct Harness {
    explicit Harness(const PlayerSettings& settings = PlayerSettings{}, double speed = 40) {
        files.ensureFiles();
        files.saveSettings(settings);
        device = std::make_shared<NullWaveDevice>(speed);
        window = std::make_unique<PlayerDialog>(device, prompts, files, atom);
        window->setExitHandler([this](int code) { exitCodes.push_back(code); });
    }

    template <typename T = QWidget> T* control(int id) const {
        T* found = window->findChild<T*>(QStringLiteral("c%1").arg(id));
        if (!found) qFatal("no control %d", id);
        return found;
    }
    QString text(int id) const { return control<QLabel>(id)->text(); }
    QString status() const { return text(1008); }
    int icon(int id) const { return control(id)->property("iconId").toInt(); }
    bool enabled(int id) const { return control(id)->isEnabled(); }
    void click(int id) const { QTest::mouseClick(control(id), Qt::LeftButton); }
    void command(int id) const { control<QAction>(id)->trigger(); }
    bool waitFor(const std::function<bool()>& condition, int ms = 15000) const {
        return QTest::qWaitFor(condition, ms);
    }

    TempFolder folder;
    ScriptedPrompts prompts;
    SettingsFiles files{folder.file("config")};
    InstanceAtom atom{folder.file("tarvik.atom")};
    std::shared_ptr<NullWaveDevice> device;
    std::unique_ptr<PlayerDialog> window;
    std::vector<int> exitCodes;
};

const std::string kDemo = TARVIK_SOURCE_DIR "/resources/demo.mp3";

} // namespace

class PlayerDialogTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void startsEmpty();
    void loadsAndPlaysThroughTheButtons();
    void commandLineStartModes_data();
    void commandLineStartModes();
    void fileTitleCutsAtTheLastSlashAndDot_data();
    void fileTitleCutsAtTheLastSlashAndDot();
};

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

void PlayerDialogTest::loadsAndPlaysThroughTheButtons() {
    PlayerSettings settings;
    settings.autoStart = 0;
    Harness h(settings, 4);
    QVERIFY(h.window->start(""));
    QVERIFY(h.window->loadFile(kDemo));
    QCOMPARE(h.status(), QStringLiteral("Ready."));
    QVERIFY(h.enabled(1009));
    QVERIFY(!h.enabled(1014));
    QVERIFY(!h.enabled(1017));
    MpegFileInfo info;
    QVERIFY(info.open(kDemo));
    QCOMPARE(h.text(1055).toStdString(), formatPlayTime(info.playTimeMs()));
    h.click(1009);
    QCOMPARE(h.status(), QStringLiteral("Playing..."));
    QVERIFY(!h.enabled(1009));
    QVERIFY(h.enabled(1014));
    QVERIFY(h.enabled(1017));
    h.click(1014);
    QCOMPARE(h.status(), QStringLiteral("Paused..."));
    h.click(1009);
    QCOMPARE(h.status(), QStringLiteral("Resuming..."));
    h.click(1017);
    QCOMPARE(h.status(), QStringLiteral("Stopped."));
}

void PlayerDialogTest::commandLineStartModes_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("mode");
    QTest::newRow("none") << "" << 0;
    QTest::newRow("mixed case") << "/music/Song.MP3" << 1;
    QTest::newRow("blanks") << "/my music/a song.mp3" << 1;
    QTest::newRow("layer II") << "/music/x.Mp2" << 1;
    QTest::newRow("mpa") << "/music/x.mpa" << 1;
    QTest::newRow("both: playlist wins") << "/a/x.mp3 /b/y.mpl" << 2;
    QTest::newRow("playlist") << "/lists/Road.MPL" << 2;
    QTest::newRow("other") << "/music/x.ogg" << 0;
}

void PlayerDialogTest::commandLineStartModes() {
    QFETCH(QString, line);
    QFETCH(int, mode);
    const StartRequest request = parseStartRequest(line.toStdString());
    QCOMPARE(request.startMode, mode);
    QCOMPARE(QString::fromStdString(request.startFile), mode ? line : QString());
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

QTEST_MAIN(PlayerDialogTest)
#include "PlayerDialogTest.moc"
