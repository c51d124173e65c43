/*
 * Builds the window's two popup menus from tables of ids and texts, and sends each triggered
 * action to a window command by the id stored in its data; one handler serves both menus. A right
 * click shows the first popup at the pointer. The other methods open modal dialogs on the window's
 * state (current file, playlist, equalizer levels, settings) and, once each returns, push its
 * results into the display, the engine or the playlist. Settings edits land in the working
 * options, and applyOptions copies them into the live flags and the engine.
 */
#include "ui/PlayerDialog.h"

#include "ui_PlayerDialog.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>

#include "platform/UserPrompts.h"
#include "ui/Icons.h"
#include "ui/dialogs/EqualizerDialog.h"
#include "ui/dialogs/FileInfoDialog.h"
#include "ui/dialogs/PlaylistInfoDialog.h"
#include "ui/dialogs/SettingsDialog.h"

// The window's popup menus (tray and context) and the dialogs its commands open.
namespace tarvik {

// This must run before any right click, because contextMenuEvent dereferences popup0 without
// checking it.
void PlayerDialog::buildPopups() {
    struct Item {
        int id;
        const char* text;
    };
    // An id of 0 marks a separator, and its text is never read. Every other item becomes an action
    // named from the menu and the id, for example popup0_32774, whose data holds the id the
    // triggered handler switches on. The menus are parented to the window, so Qt deletes them with
    // it.
    const auto build = [this](const char* name, std::initializer_list<Item> items) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QString::fromLatin1(name));
        for (const Item& item : items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromLatin1(item.text));
            action->setObjectName(QStringLiteral("%1_%2").arg(name).arg(item.id));
            action->setData(item.id);
            // The 32790 item heads both menus as a disabled title, so it can never reach the
            // handler.
            if (item.id == 32790) action->setEnabled(false);
        }
        return menu;
    };
    popup0 = build("popup0", {{32790, "Tarvik"},
                              {0, nullptr},
                              {32774, "&Open MPEG Audio File"},
                              {32780, "MPEG File &Information"},
                              {0, nullptr},
                              {32779, "Open &Playlist File"},
                              {32782, "&Save Playlist File"},
                              {32781, "&Clear Playlist"},
                              {32771, "Playlist I&nformation"},
                              {0, nullptr},
                              {32787, "Op&tions"},
                              {0, nullptr},
                              {32784, "&Exit"}});
    popup1 = build("popup1", {{32790, "Tarvik"},
                              {0, nullptr},
                              {32792, "&Play"},
                              {32793, "Pa&use"},
                              {32794, "&Stop"},
                              {0, nullptr},
                              {32795, "&Previous File"},
                              {32796, "&Next File"},
                              {32797, "&Repeat Mode"},
                              {0, nullptr},
                              {32798, "&Equalizer"},
                              {0, nullptr},
                              {32788, "E&xit"}});
    // The popups' Exit items only close the menu.
    for (QMenu* menu : {popup0, popup1})
        connect(menu, &QMenu::triggered, this, [this](QAction* action) {
            // Any id without a case here falls to default and does nothing.
            switch (action->data().toInt()) {
            case 32774:
                onOpenFile();
                break;
            case 32780:
                showFileInformation();
                break;
            case 32779:
                onOpenPlaylist();
                break;
            case 32782:
                savePlaylist();
                break;
            case 32781:
                clearPlaylist();
                break;
            case 32771:
                showPlaylistInformation();
                break;
            case 32787:
                showSettings();
                break;
            case 32792:
                onPlay();
                break;
            case 32793:
                onPause();
                break;
            case 32794:
                onStop();
                break;
            case 32795:
                onPrevious();
                break;
            case 32796:
                onNext();
                break;
            case 32797:
                onRepeatMode();
                break;
            case 32798:
                showEqualizer();
                break;
            default:
                break;
            }
        });
}

void PlayerDialog::contextMenuEvent(QContextMenuEvent* event) {
    // globalPos gives screen coordinates, so the menu opens at the pointer. Accepting the event
    // keeps it from going on to the parent widget.
    popup0->popup(event->globalPos());
    event->accept();
}

void PlayerDialog::showFileInformation() {
    // With no file loaded no dialog opens, and the display is not refreshed.
    if (current.empty()) return;
    FileInfoDialog dialog(current, userPrompts, this);
    dialog.exec();
    skipSliderRefresh = true; // the tag may have been edited
    updateDisplay();
}

void PlayerDialog::showPlaylistInformation() {
    // An empty playlist opens no dialog.
    if (entries.empty()) return;
    PlaylistInfoDialog dialog(entries, title, index, userPrompts, this);
    dialog.setPlayIcon(themedIcon(136, palette()));
    dialog.exec();
    // A play request starts the entry chosen in the dialog and returns early, so the refresh below
    // runs only when the dialog closed without one.
    if (dialog.playRequested()) {
        playEntry(dialog.selectedIndex());
        return;
    }
    skipSliderRefresh = true;
    updateDisplay();
}

void PlayerDialog::showEqualizer() {
    // The dialog holds levels by reference and writes slider moves into it directly, so nothing is
    // read back after exec.
    EqualizerDialog dialog(levels, current, files, userPrompts, this);
    dialog.exec();
}

void PlayerDialog::showSettings() {
    // The callback lets the dialog change the preamp while it is still open, through
    // setLivePreamp.
    SettingsDialog dialog(
        stored, working, files, playerEngine, userPrompts,
        [this](int value) { setLivePreamp(value); }, exePath(), this);
    dialog.exec();
    // Whatever the answer: the engine takes the mode (and says whether it could) and surround.
    const QString modeText =
        QString::fromLatin1(playerEngine.setOutputMode(working.outputModeCode));
    applyOptions();
    setStatus(modeText);
    writeTexts();
}

// Nonzero means on. For example, advancedBuffering 2 makes liveAdvancedBuffering true.
void PlayerDialog::applyOptions() {
    livePreamp = working.preamp;
    liveAdvancedBuffering = working.advancedBuffering != 0;
    liveInterBufferDelay = working.interBufferDelay != 0;
    playerEngine.setOutputMode(working.outputModeCode);
    playerEngine.setSurround(working.surroundEnabled != 0);
    skipSliderRefresh = true;
    updateDisplay();
}

// Setting both values keeps them equal, so a later applyOptions, which copies working.preamp back,
// leaves the live preamp unchanged.
void PlayerDialog::setLivePreamp(int value) {
    working.preamp = value;
    livePreamp = value;
}

// Thread priority reaches the engine only here; applyOptions does not apply it.
void PlayerDialog::setLiveThreadPriority(int position) {
    working.threadPriority = position;
    playerEngine.setThreadPriority(position);
}

void PlayerDialog::showAbout() {
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About Tarvik Player"));
    // The pixmap is 48x48 logical pixels, scaled by the window's device pixel ratio so it stays
    // sharp on high-density screens.
    box.setIconPixmap(themedIcon(134, palette()).pixmap(QSize(48, 48), devicePixelRatio()));
    box.setTextFormat(Qt::RichText);
    // Rich text is needed for the bold name here and for the &amp; entity and nobr tags in the
    // informative text below.
    box.setText(QStringLiteral("<b>Tarvik</b> %1<br>%2")
                    .arg(QCoreApplication::applicationVersion(), QStringLiteral(TARVIK_RELEASE)));
    // The two lines stay as written: the box is widened rather than the lines re-wrapped.
    box.setInformativeText(QStringLiteral("<nobr>A Full Quality MPEG Audio (Layers I, II, &amp; "
                                          "III)</nobr><br><nobr>and MPEG-2 LSF Player</nobr>"));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace tarvik
