/*
 * Maps the MPRIS 2 model onto the window's MediaPlayerControl. The getters turn status, repeat
 * mode and track into MPRIS strings and metadata. Each transport call checks that it makes sense
 * now, calls the control, then refreshes. refresh compares a fresh snapshot of the watched Player
 * properties with the map last announced and sends one PropertiesChanged holding only the
 * differences. refresh and notifySeeked send nothing until registerOn has taken a bus name. Track
 * ids come lazily from the loaded path and a counter that rises whenever that path changes.
 */
#include "mpris/MprisService.h"

#include "mpris/MprisAdaptors.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QUrl>
#include <unistd.h>
#include <utility>

namespace tarvik {

namespace {

// The interface named in PropertiesChanged; every watched property belongs to it.
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

// Repeat modes 0..3 as (LoopStatus, Shuffle): shuffle is a way of repeating the playlist.
const char* loopStatusOf(int repeatMode) {
    // Any mode other than 1, 2 or 3 reads as None.
    switch (repeatMode) {
    case 1:
        return "Track";
    case 2:
    case 3:
        return "Playlist";
    default:
        return "None";
    }
}

} // namespace

// connection starts as an unconnected default QDBusConnection until registerOn replaces it.
MprisService::MprisService(MediaPlayerControl& control, QString desktopEntry, QObject* parent)
    : QObject(parent), controlled(control), entryId(std::move(desktopEntry)),
      connection(QString()) {
    // The adaptors are children of the service: QtDBus exports them with it.
    new MprisRootAdaptor(this);
    // Kept so notifySeeked can emit Seeked through it; the root adaptor needs no handle.
    playerAdaptor = new MprisPlayerAdaptor(this);
}

MprisService::~MprisService() {
    // Only a successful registerOn sets ownedName, so a service that never registered touches no
    // bus here.
    if (!ownedName.isEmpty()) {
        connection.unregisterService(ownedName);
        connection.unregisterObject(QString::fromLatin1(objectPath));
    }
}

bool MprisService::registerOn(QDBusConnection bus) {
    if (!bus.isConnected() || !ownedName.isEmpty()) return false;
    // The object is registered first; if no name can be taken it is unregistered again, so a false
    // result leaves the bus as it was.
    if (!bus.registerObject(QString::fromLatin1(objectPath), this)) return false;
    QString name = QString::fromLatin1(busNamePrefix);
    if (!bus.registerService(name)) {
        // Example: with the plain name held by another player and pid 4242, this tries
        // org.mpris.MediaPlayer2.tarvik.instance4242.
        name += QStringLiteral(".instance%1").arg(::getpid());
        if (!bus.registerService(name)) {
            bus.unregisterObject(QString::fromLatin1(objectPath));
            return false;
        }
    }
    connection = bus;
    ownedName = name;
    // The baseline is the state at registration, so the first refresh reports only later changes.
    announced = watchedProperties();
    return true;
}

QString MprisService::playbackStatus() const {
    switch (controlled.status()) {
    case MediaPlayerControl::Status::Playing:
        return QStringLiteral("Playing");
    case MediaPlayerControl::Status::Paused:
        return QStringLiteral("Paused");
    case MediaPlayerControl::Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QString MprisService::trackId() const {
    const QString path = controlled.track().path;
    // The reserved NoTrack path. trackPath is left as it was, so reloading the same file after an
    // unload keeps its id.
    if (path.isEmpty()) return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    // The counter rises on each change of path. Example: opening a.mp3 gives .../Track/1, then
    // b.mp3 gives .../Track/2, then a.mp3 again gives .../Track/3.
    if (path != trackPath) {
        trackPath = path;
        ++trackSerial;
    }
    return QStringLiteral("/org/tarvik/Tarvik/Track/%1").arg(trackSerial);
}

QVariantMap MprisService::metadata() const {
    const MediaPlayerControl::Track track = controlled.track();
    QVariantMap m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
    // With no file only the track id is sent, and watchedProperties reads a missing xesam:url as
    // not playable.
    if (track.path.isEmpty()) return m;
    m.insert(QStringLiteral("mpris:length"), qlonglong(track.lengthUs));
    m.insert(QStringLiteral("xesam:title"), track.title);
    if (!track.artist.isEmpty())
        m.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
    if (!track.album.isEmpty()) m.insert(QStringLiteral("xesam:album"), track.album);
    // toEncoded percent-encodes the path, so its result is ASCII and the Latin-1 conversion keeps
    // it intact.
    m.insert(QStringLiteral("xesam:url"),
             QString::fromLatin1(QUrl::fromLocalFile(track.path).toEncoded()));
    return m;
}

QString MprisService::loopStatus() const {
    return QString::fromLatin1(loopStatusOf(controlled.repeatMode()));
}

bool MprisService::shuffle() const {
    return controlled.repeatMode() == 3;
}

QVariantMap MprisService::watchedProperties() const {
    // Reading the track may mean reading the file's tag, so it is read once here.
    const QVariantMap track = metadata();
    // Same test as canPlay, taken from the snapshot so the track is read only once.
    const bool playable = track.contains(QStringLiteral("xesam:url"));
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("LoopStatus"), loopStatus()},
        {QStringLiteral("Shuffle"), shuffle()},
        {QStringLiteral("Metadata"), track},
        {QStringLiteral("CanGoNext"), controlled.canGoNext()},
        {QStringLiteral("CanGoPrevious"), controlled.canGoPrevious()},
        {QStringLiteral("CanPlay"), playable},
        {QStringLiteral("CanPause"), playable},
        {QStringLiteral("CanSeek"), playable},
    };
}

void MprisService::refresh() {
    if (ownedName.isEmpty()) return;
    const QVariantMap now = watchedProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (announced.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    announced = now;
    if (changed.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // PropertiesChanged takes the interface, the changed values and an empty list of invalidated
    // names.
    signal << QString::fromLatin1(playerInterface) << changed << QStringList();
    connection.send(signal);
}

void MprisService::notifySeeked() {
    if (!ownedName.isEmpty()) Q_EMIT playerAdaptor->Seeked(controlled.positionUs());
}

void MprisService::play() {
    // Without a loaded track Play changes nothing but still refreshes.
    if (canPlay() && controlled.status() != MediaPlayerControl::Status::Playing) controlled.play();
    refresh();
}

void MprisService::pause() {
    if (controlled.status() == MediaPlayerControl::Status::Playing) controlled.pause();
    refresh();
}

void MprisService::playPause() {
    // Going through pause() or play() applies their checks and gives exactly one refresh.
    if (controlled.status() == MediaPlayerControl::Status::Playing)
        pause();
    else
        play();
}

void MprisService::stop() {
    if (controlled.status() != MediaPlayerControl::Status::Stopped) controlled.stop();
    refresh();
}

void MprisService::next() {
    if (controlled.canGoNext()) controlled.next();
    refresh();
}

void MprisService::previous() {
    if (controlled.canGoPrevious()) controlled.previous();
    refresh();
}

void MprisService::seek(qint64 offsetUs) {
    if (!canPlay()) return;
    const qint64 length = controlled.track().lengthUs;
    // Example: length 200000000, position 190000000, offset +15000000 gives 205000000 > length, so
    // next(). An offset of -200000000 gives a negative target, clamped to 0.
    const qint64 target = controlled.positionUs() + offsetUs;
    // Past the end counts as Next, before the start as the start.
    if (target > length) {
        // next() refreshes by itself, hence the early return.
        next();
        return;
    }
    controlled.seekTo(target < 0 ? 0 : target);
    refresh();
}

// The id compared is the one the service announces now, so an id for an earlier file never
// matches.
void MprisService::setPosition(const QString& trackId, qint64 positionUs) {
    // A position for another track than the current one, or outside it, is ignored.
    if (!canPlay() || trackId != this->trackId() || positionUs < 0 ||
        positionUs > controlled.track().lengthUs)
        return;
    controlled.seekTo(positionUs);
    refresh();
}

// Example: going from mode 1 to mode 0 takes three steps, 1->2->3->0; if the mode is already 0
// there are none.
void MprisService::cycleRepeatModeTo(int mode) {
    // The window has one repeat-mode control that steps through the four modes; stepping
    // keeps its status texts and rules. Four steps come back to the start, so this ends.
    for (int i = 0; i < 4 && controlled.repeatMode() != mode; ++i)
        controlled.cycleRepeatMode();
    refresh();
}

void MprisService::setLoopStatus(const QString& status) {
    // Playlist keeps shuffle on when it was on, since mode 3 also reads as Playlist. Any other
    // string is ignored, with no refresh.
    if (status == QLatin1String("None"))
        cycleRepeatModeTo(0);
    else if (status == QLatin1String("Track"))
        cycleRepeatModeTo(1);
    else if (status == QLatin1String("Playlist"))
        cycleRepeatModeTo(shuffle() ? 3 : 2);
}

// Turning shuffle off lands on mode 2, so LoopStatus stays Playlist. Turning it off while not
// shuffling does nothing.
void MprisService::setShuffle(bool on) {
    if (on)
        cycleRepeatModeTo(3);
    else if (shuffle())
        cycleRepeatModeTo(2);
}

void MprisService::raise() {
    controlled.raise();
}

void MprisService::quit() {
    controlled.quit();
}

void MprisService::openUri(const QString& uri) {
    const QUrl url(uri);
    // An error reply goes out only when the call came over D-Bus; a direct C++ call just returns.
    auto fail = [this](QDBusError::ErrorType type, const QString& text) {
        if (calledFromDBus()) sendErrorReply(type, text);
    };
    if (!url.isLocalFile()) {
        fail(QDBusError::InvalidArgs, QStringLiteral("Only local files can be opened."));
        return;
    }
    if (!controlled.openFile(url.toLocalFile())) {
        // The refresh runs before the error reply, so clients see whatever state the failed load
        // left.
        refresh();
        fail(QDBusError::Failed, QStringLiteral("%1 cannot be played.").arg(url.toLocalFile()));
        return;
    }
    // play() checks canPlay again and refreshes.
    play();
}

} // namespace tarvik
