/*
 * Runs Qt Test checks against a PlayerDialog built on a NullWaveDevice, scripted prompts, and
 * settings and instance files inside a temporary folder. Each test builds a fresh Window fixture,
 * fires commands by object name, and uses withModalDialog to act on the modal dialog a command
 * opens, since the command does not return until that dialog closes. The tests check which dialog
 * each command opens and its parent, that OK in settings after clicking c1065 while playing shows
 * the engine's refusal and changes no settings, and that the playlist dialog plays the chosen row.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

#include "common/TempFolder.h"
#include "platform/InstanceAtom.h"
#include "playback/WaveDevices.h"
#include "settings/SettingsFiles.h"
#include "ui/PlayerDialog.h"
#include "ui/ScriptedPrompts.h"

using namespace tarvik;

namespace {

// Adjacent string literals join at compile time, so the path points into the source tree rather
// than the build folder.
const std::string DEMO = TARVIK_SOURCE_DIR "/resources/demo.mp3";

// Members are built in declaration order, so folder exists before files and atom take paths inside
// it, and window is destroyed first, before the folder.
struct Window {
    Window() {
        files.ensureFiles();
        window = std::make_unique<PlayerDialog>(std::make_shared<NullWaveDevice>(40), prompts,
                                                files, atom);
        QVERIFY(window->start(""));
    }
    // Actions are searched before buttons, and an unknown name aborts the whole run instead of
    // passing silently.
    void trigger(const char* name) const {
        if (auto* action = window->findChild<QAction*>(QString::fromLatin1(name)))
            action->trigger();
        else if (auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(name)))
            button->click();
        else
            qFatal("no command %s", name);
    }

    TempFolder folder;
    ScriptedPrompts prompts;
    SettingsFiles files{folder.file("config")};
    InstanceAtom atom{folder.file("tarvik.atom")};
    std::unique_ptr<PlayerDialog> window;
};

// Runs `act` on the modal dialog that the command opens, then lets the command return.
QString withModalDialog(const std::function<void()>& command,
                        const std::function<void(QDialog*)>& act) {
    // If the command opens no modal dialog, act never runs and title stays empty, so the caller's
    // comparison fails.
    QString title;
    QTimer poll;
    // The timer fires inside the dialog's own event loop while command() is blocked, and it stops
    // on the first hit so act runs once per dialog.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        title = dialog->windowTitle();
        act(dialog);
    });
    poll.start(10);
    command();
    return title;
}

void pressOk(QDialog* dialog) {
    // Expects a button box named "buttons" that has an Ok button.
    dialog->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok)->click();
}

} // namespace

class WindowDialogsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void everyDialogOpensFromItsCommands();
    void settingsOkWithStereoOffWhilePlayingShowsTheEnginesAnswer();
    void playSongPlaysTheChosenEntry();
};

void WindowDialogsTest::everyDialogOpensFromItsCommands() {
    Window w;
    w.window->onDropFiles({DEMO, DEMO});
    QVERIFY(w.window->loadFile(DEMO));
    // Several commands map to the same title, so each command path is tested separately.
    const struct {
        const char* command;
        const char* title;
    } cases[] = {{"c32780", "Tarvik - File Information"},
                 {"c1000", "Tarvik - File Information"},
                 {"popup0_32780", "Tarvik - File Information"},
                 {"c32771", "Tarvik - Playlist Information"},
                 {"c1068", "Tarvik - Playlist Information"},
                 {"popup0_32771", "Tarvik - Playlist Information"},
                 {"c1018", "Tarvik - Graphical Equalizer"},
                 {"popup1_32798", "Tarvik - Graphical Equalizer"},
                 {"c32787", "Tarvik - Player Settings"},
                 {"popup0_32787", "Tarvik - Player Settings"}};
    for (const auto& c : cases) {
        QWidget* parent = nullptr;
        const QString title = withModalDialog([&] { w.trigger(c.command); },
                                              [&](QDialog* dialog) {
                                                  // The parent is read before done(), which closes the
                                                  // dialog and lets the command return.
                                                  parent = dialog->parentWidget();
                                                  dialog->done(QDialog::Rejected);
                                              });
        QCOMPARE(title, QString::fromLatin1(c.title));
        QCOMPARE(parent, w.window.get());
    }
}

void WindowDialogsTest::settingsOkWithStereoOffWhilePlayingShowsTheEnginesAnswer() {
    Window w;
    QVERIFY(w.window->loadFile(DEMO));
    w.window->onPlay();
    QVERIFY(w.window->engine().isPlaying());
    withModalDialog([&] { w.trigger("c32787"); },
                    [](QDialog* dialog) {
                        dialog->findChild<QCheckBox*>("c1065")->click();
                        pressOk(dialog);
                    });
    QCOMPARE(w.window->findChild<QLabel*>("c1008")->text(),
             QStringLiteral("Stream must be stopped to change mode."));
    // The refused change must be absent from the working settings, from the file on disk and from
    // the engine alike.
    QCOMPARE(w.window->workingSettings().outputModeCode, 0);
    PlayerSettings onFile;
    w.files.loadSettings(onFile);
    QCOMPARE(onFile.outputModeCode, 0);
    QCOMPARE(w.window->engine().outputMode(), 0); // still stereo
}

void WindowDialogsTest::playSongPlaysTheChosenEntry() {
    Window w;
    const std::string second = w.folder.file("second.mp3");
    // A byte copy under another path gives two entries that differ only by file name, so
    // currentFile shows which one was played.
    writeBytes(second, readBytes(DEMO));
    w.window->onDropFiles({DEMO, second});
    QCOMPARE(w.window->playlistCount(), 2);
    withModalDialog([&] { w.trigger("c1068"); },
                    [](QDialog* dialog) {
                        // Row 1 is the second entry, so index 1 and the path second are expected.
                        dialog->findChild<QListWidget*>("c1069")->setCurrentRow(1);
                        dialog->findChild<QPushButton*>("c1009")->click();
                    });
    QCOMPARE(w.window->currentIndex(), 1);
    QCOMPARE(w.window->currentFile(), second);
    QVERIFY(w.window->engine().isPlaying());
}

// QTEST_MAIN creates the QApplication that the widgets and the modal event loops need.
QTEST_MAIN(WindowDialogsTest)
#include "WindowDialogsTest.moc"
