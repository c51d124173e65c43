#include "mpris/MprisAdaptors.h"

#include "mpris/MprisService.h"

namespace tarvik {

MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisRootAdaptor::desktopEntry() const {
    return service_->desktopEntry();
}

void MprisRootAdaptor::Raise() {
    service_->raise();
}

void MprisRootAdaptor::Quit() {
    service_->quit();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    return service_->playbackStatus();
}
QString MprisPlayerAdaptor::loopStatus() const {
    return service_->loopStatus();
}
void MprisPlayerAdaptor::setLoopStatus(const QString& status) {
    service_->setLoopStatus(status);
}
bool MprisPlayerAdaptor::shuffle() const {
    return service_->shuffle();
}
void MprisPlayerAdaptor::setShuffle(bool on) {
    service_->setShuffle(on);
}
QVariantMap MprisPlayerAdaptor::metadata() const {
    return service_->metadata();
}
qlonglong MprisPlayerAdaptor::position() const {
    return service_->position();
}
bool MprisPlayerAdaptor::canGoNext() const {
    return service_->control().canGoNext();
}
bool MprisPlayerAdaptor::canGoPrevious() const {
    return service_->control().canGoPrevious();
}
bool MprisPlayerAdaptor::canPlay() const {
    return service_->canPlay();
}

void MprisPlayerAdaptor::Next() {
    service_->next();
}
void MprisPlayerAdaptor::Previous() {
    service_->previous();
}
void MprisPlayerAdaptor::Pause() {
    service_->pause();
}
void MprisPlayerAdaptor::PlayPause() {
    service_->playPause();
}
void MprisPlayerAdaptor::Stop() {
    service_->stop();
}
void MprisPlayerAdaptor::Play() {
    service_->play();
}
void MprisPlayerAdaptor::Seek(qlonglong Offset) {
    service_->seek(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    service_->setPosition(TrackId.path(), Position);
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri) {
    service_->openUri(Uri);
}

} // namespace tarvik
