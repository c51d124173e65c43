/*
 * Forwards every D-Bus property read and method call of the two MPRIS interfaces to the owning
 * MprisService, which holds all checks and state. The adaptors keep only the service pointer.
 * CanGoNext and CanGoPrevious go straight to the control. CanPlay asks the service, whose answer
 * depends on whether a track is loaded. SetPosition's object path is turned into a plain string so
 * the service can compare it with its own track id.
 */
#include "mpris/MprisAdaptors.h"

#include "mpris/MprisService.h"

namespace tarvik {

// The service becomes the Qt parent, so the adaptor is deleted with it. QtDBus finds it among the
// service's children when the service object is registered.
MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service(service) {}

QString MprisRootAdaptor::desktopEntry() const {
    return service->desktopEntry();
}

void MprisRootAdaptor::Raise() {
    service->raise();
}

void MprisRootAdaptor::Quit() {
    service->quit();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service(service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    return service->playbackStatus();
}
QString MprisPlayerAdaptor::loopStatus() const {
    return service->loopStatus();
}
void MprisPlayerAdaptor::setLoopStatus(const QString& status) {
    service->setLoopStatus(status);
}
bool MprisPlayerAdaptor::shuffle() const {
    return service->shuffle();
}
void MprisPlayerAdaptor::setShuffle(bool on) {
    service->setShuffle(on);
}
QVariantMap MprisPlayerAdaptor::metadata() const {
    return service->metadata();
}
qlonglong MprisPlayerAdaptor::position() const {
    return service->position();
}
bool MprisPlayerAdaptor::canGoNext() const {
    return service->control().canGoNext();
}
bool MprisPlayerAdaptor::canGoPrevious() const {
    return service->control().canGoPrevious();
}
bool MprisPlayerAdaptor::canPlay() const {
    return service->canPlay();
}

void MprisPlayerAdaptor::Next() {
    service->next();
}
void MprisPlayerAdaptor::Previous() {
    service->previous();
}
void MprisPlayerAdaptor::Pause() {
    service->pause();
}
void MprisPlayerAdaptor::PlayPause() {
    service->playPause();
}
void MprisPlayerAdaptor::Stop() {
    service->stop();
}
void MprisPlayerAdaptor::Play() {
    service->play();
}
void MprisPlayerAdaptor::Seek(qlonglong Offset) {
    service->seek(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    service->setPosition(TrackId.path(), Position);
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri) {
    service->openUri(Uri);
}

} // namespace tarvik
