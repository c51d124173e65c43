#pragma once

#include "mpris/MediaPlayerControl.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tarvik {

class MprisPlayerAdaptor;

// The player on the session bus as org.mpris.MediaPlayer2.tarvik (MPRIS 2: the root and
// Player interfaces at /org/mpris/MediaPlayer2). Media keys, the desktop's sound panel and
// playerctl drive the window through MediaPlayerControl. The adaptors' calls arrive with this
// object's D-Bus context, so the service answers them with errors where one is due.
class MprisService : public QObject, protected QDBusContext {
    Q_OBJECT
  public:
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* busNamePrefix = "org.mpris.MediaPlayer2.tarvik";

    // desktopEntry: the desktop entry's id without ".desktop".
    MprisService(MediaPlayerControl& control,
                 QString desktopEntry = QStringLiteral(TARVIK_DESKTOP_ENTRY),
                 QObject* parent = nullptr);
    ~MprisService() override;

    // Exports the interfaces and takes the bus name; a second player takes
    // "<name>.instance<pid>", as MPRIS asks. False, and nothing done, without a usable bus:
    // the player then simply runs without MPRIS.
    bool registerOn(QDBusConnection bus);
    QString busName() const { return ownedName; }

    MediaPlayerControl& control() const { return controlled; }
    const QString& desktopEntry() const { return entryId; }

    // The properties as clients see them, computed from the control now.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    QString loopStatus() const;
    bool shuffle() const;
    bool canPlay() const { return !controlled.track().path.isEmpty(); }
    qint64 position() const { return controlled.positionUs(); }

    // The MPRIS calls, each after the checks MPRIS asks for, then a refresh.
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void seek(qint64 offsetUs);
    void setPosition(const QString& trackId, qint64 positionUs);
    void setLoopStatus(const QString& status);
    void setShuffle(bool on);
    void raise();
    void quit();
    // Loads a local file (file: URI) as the Open command does and plays it.
    void openUri(const QString& uri);

  public Q_SLOTS:
    // Emits PropertiesChanged for every Player property that differs from what clients were
    // last told, and nothing when nothing changed, so the window calls it on every display
    // refresh.
    void refresh();
    // Emits Seeked with the current position.
    void notifySeeked();

  private:
    QVariantMap watchedProperties() const;
    QString trackId() const;
    void cycleRepeatModeTo(int mode);

    MediaPlayerControl& controlled;
    QString entryId;
    QDBusConnection connection;
    QString ownedName;
    MprisPlayerAdaptor* playerAdaptor = nullptr;
    QVariantMap announced;
    // Track ids change whenever another file is loaded, so clients see a new track even when
    // the same title comes again.
    mutable QString trackPath;
    mutable quint64 trackSerial = 0;
};

} // namespace tarvik
