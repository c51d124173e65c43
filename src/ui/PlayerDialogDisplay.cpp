/*
 * Recomputes everything the window shows from the engine, the playlist index and the current file,
 * then writes the texts and tells MPRIS. Total play time comes from a fresh MpegFileInfo probe of
 * the current file, and the buttons are enabled by what the engine says it can do. The slider is
 * recomputed from the engine's frame only while skipSliderRefresh is clear; a set flag is used up
 * by a single refresh. The tray is created on first use and keeps its tip and icon id even when no
 * tray exists.
 */
#include "ui/PlayerDialog.h"

#include "ui_PlayerDialog.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <algorithm>

#include "platform/UserPrompts.h"
#include "tags/Id3v1Tag.h"
#include "tags/MpegFileInfo.h"
#include "ui/Icons.h"
#include "ui/MprisBridge.h"

// The one display refresh of the window: texts, indicators, slider, title and tray.
namespace tarvik {

void PlayerDialog::updateDisplay() {
    MpegFileInfo info;
    const bool loaded = playerEngine.isLoaded();
    std::uint32_t total = 0;
    // Total stays 0 when the file can't be probed, which gives a slider range of 0 to 0.
    if (loaded && !current.empty() && info.open(current)) total = info.playTimeMs();

    ui->c1009->setEnabled(loaded && playerEngine.canPlay());
    ui->c1017->setEnabled(loaded && playerEngine.canStop());
    ui->c1014->setEnabled(loaded && playerEngine.canPause());

    const int count = playlistCount();
    // Next is off on the last entry and Previous on the first; with index -1, Next stays on as
    // long as the list has entries.
    ui->c1039->setEnabled(count != 0 && index != count - 1);
    ui->c1038->setEnabled(count != 0 && index != 0);
    ui->c1068->setEnabled(count != 0);
    ui->c32771->setEnabled(count != 0);

    // Entries are numbered from 1: index 0 shows "1".
    ui->c1066->setText(index != -1 && count != 0 ? QString::number(index + 1)
                                                 : QStringLiteral("---"));
    ui->c1067->setText(count != 0 ? QString::fromLatin1(title.c_str()) : QStringLiteral("---"));
    // The entry number and list title have no room of their own: the song line tells them.
    ui->c1036->setToolTip(count != 0 ? QStringLiteral("%1 \u2014 %2 of %3")
                                           .arg(ui->c1067->text(), ui->c1066->text())
                                           .arg(count)
                                     : QString());

    ui->c1028->setEnabled(loaded);
    ui->c1000->setEnabled(loaded);
    ui->c32780->setEnabled(loaded);
    timeText = loaded ? QString::fromStdString(formatPlayTime(total)) : QStringLiteral("---:--");

    static const int repeatIcons[4] = {131, 130, 133, 132};
    // The & 3 keeps the lookup inside the four-entry table.
    setIndicator(ui->c1020, repeatIcons[repeat & 3]);

    int channelIcon = 171;
    // Each mode-flag value from 0 to 15 picks a channel icon; any other value keeps the default.
    switch (playerEngine.modeFlags()) {
    case 0:
    case 1:
    case 2:
    case 4:
        channelIcon = 166;
        break;
    case 3:
        channelIcon = 162;
        break;
    case 5:
    case 6:
    case 7:
        channelIcon = 174;
        break;
    case 8:
    case 9:
    case 10:
    case 12:
        channelIcon = 173;
        break;
    case 11:
        channelIcon = 170;
        break;
    case 13:
    case 14:
    case 15:
        channelIcon = 172;
        break;
    default:
        break;
    }
    setIndicator(ui->c1019, channelIcon);

    QSlider* slider = ui->c1028;
    if (loaded && !skipSliderRefresh) {
        const int d = frameMs();
        // Range in whole seconds with a page step of a tenth: 200000 ms gives 0 to 200 in steps of
        // 20, and the step is at least 1 for short files.
        slider->setRange(0, static_cast<int>(total / 1000));
        const std::int32_t frame = playerEngine.status(true);
        slider->setValue(frame > 0 ? static_cast<int>(static_cast<std::int64_t>(d) * frame / 1000)
                                   : 0);
        slider->setPageStep(std::max(1, static_cast<int>(total / 10000)));
    } else if (loaded) {
        // The flag lasts one refresh: it is cleared here and the slider keeps its place.
        skipSliderRefresh = false;
    } else {
        // Nothing loaded: a one-step range with the thumb at 0.
        slider->setRange(0, 1);
        slider->setValue(0);
        timeText = QStringLiteral("---:--");
    }

    if (loaded) {
        const Id3v1Tag tag(current);
        ui->c1077->setEnabled(tag.status == Id3v1Status::Ok);
        const SongNames names = songNames(current, tag, currentTrackNames);
        // "artist : title", or the title alone when no artist is known.
        songText = names.artist.isEmpty() ? names.title : names.artist + " : " + names.title;
    } else {
        ui->c1077->setEnabled(false);
        songText = QStringLiteral("---");
    }

    setWindowTitle(QStringLiteral("Tarvik - %1").arg(QStringLiteral("[ ") + songText + " ]"));

    if (loaded) {
        // The icon follows what the engine allows: no stop, no pause, or play possible; when none
        // of these holds, the tray is left as it is.
        if (!playerEngine.canStop())
            updateTray(windowTitle(), 151);
        else if (!playerEngine.canPause())
            updateTray(windowTitle(), 158);
        else if (playerEngine.canPlay())
            updateTray(windowTitle(), 128);
    }
    writeTexts();
    if (mpris) mpris->refresh();
}

void PlayerDialog::updateTray(const QString& tip, int iconId) {
    // Tried only once: a missing tray or the offscreen platform is never asked again.
    if (!trayTried) {
        trayTried = true;
        if (QGuiApplication::platformName() != QLatin1String("offscreen") &&
            QSystemTrayIcon::isSystemTrayAvailable()) {
            tray = new QSystemTrayIcon(themedIcon(128, palette()), this);
            tray->setContextMenu(popup0);
            connect(tray, &QSystemTrayIcon::activated, this,
                    [this](QSystemTrayIcon::ActivationReason reason) {
                        // A plain click opens popup1 at the cursor; right-clicking gives the
                        // context menu, popup0.
                        if (reason == QSystemTrayIcon::Trigger) popup1->popup(QCursor::pos());
                    });
            tray->show();
        }
    }
    // Kept even without a tray, so trayTip() and trayIconId() can report it; an empty tip or an id
    // of -1 leaves the old value.
    if (!tip.isEmpty()) trayTipText = tarvik::trayTipText(tip);
    if (iconId != -1) trayIcon = iconId;
    if (!tray) return;
    if (!tip.isEmpty()) tray->setToolTip(trayTipText);
    if (iconId != -1) tray->setIcon(themedIcon(iconId, palette()));
}

} // namespace tarvik
