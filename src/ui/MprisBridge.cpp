#include "ui/MprisBridge.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QFile>
#include <QSlider>

#include "mpris/MprisService.h"
#include "tags/MpegFileInfo.h"
#include "ui/PlayerDialog.h"
#include "ui_PlayerDialog.h"

namespace tarvik {

MprisBridge::MprisBridge(PlayerDialog& window)
    : window(window), service(std::make_unique<MprisService>(*this)) {
    service->registerOn(QDBusConnection::sessionBus());
}

MprisBridge::~MprisBridge() = default;

void MprisBridge::refresh() {
    service->refresh();
}
void MprisBridge::seeked() {
    service->notifySeeked();
}
bool MprisBridge::onBus() const {
    return !service->busName().isEmpty();
}

void MprisBridge::raise() {
    window.showNormal();
    window.raise();
    window.activateWindow();
}

void MprisBridge::quit() {
    // As on a termination signal: an open dialog runs its own event loop and would keep the
    // program alive, so it is dismissed first.
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->done(QDialog::Rejected);
    window.close();
}
void MprisBridge::play() {
    window.onPlay();
}
void MprisBridge::pause() {
    window.onPause();
}
void MprisBridge::stop() {
    window.onStop();
}
void MprisBridge::next() {
    window.onNext();
}
void MprisBridge::previous() {
    window.onPrevious();
}
void MprisBridge::cycleRepeatMode() {
    window.onRepeatMode();
}

void MprisBridge::seekTo(qint64 positionUs) {
    // The slider counts whole seconds; moving it and letting the window's scroll handler
    // follow is exactly a drag of the thumb.
    window.ui->c1028->setSliderPosition(static_cast<int>(positionUs / 1'000'000));
    window.onSeekScroll();
}

bool MprisBridge::openFile(const QString& path) {
    return window.loadFile(QFile::encodeName(path).toStdString());
}

MediaPlayerControl::Status MprisBridge::status() const {
    const PlayerEngine& engine = window.engine();
    if (engine.isPaused()) return Status::Paused;
    if (engine.isPlaying()) return Status::Playing;
    return Status::Stopped;
}

qint64 MprisBridge::positionUs() const {
    if (!window.engine().isLoaded()) return 0;
    return qint64(window.ui->c1028->sliderPosition()) * 1'000'000;
}

MediaPlayerControl::Track MprisBridge::track() const {
    Track track;
    const std::string& path = window.currentFile();
    if (!window.engine().isLoaded() || path.empty()) return track;
    track.path = QFile::decodeName(QByteArray::fromStdString(path));
    MpegFileInfo info;
    if (info.open(path)) track.lengthUs = qint64(info.playTimeMs()) * 1000;
    // The names the window shows.
    const SongNames names = window.currentSongNames();
    track.title = names.title;
    track.artist = names.artist;
    track.album = names.album;
    return track;
}

int MprisBridge::repeatMode() const {
    return window.repeatMode();
}

// The same conditions under which the window's Next and Previous handlers act.
bool MprisBridge::canGoNext() const {
    return window.currentIndex() < window.playlistCount() - 1;
}

bool MprisBridge::canGoPrevious() const {
    return window.playlistCount() != 0 && window.currentIndex() >= 1;
}

} // namespace tarvik
