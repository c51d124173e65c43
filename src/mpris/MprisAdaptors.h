/*
 * Declares the two QtDBus adaptors that publish the MPRIS root and Player interfaces. The
 * Q_CLASSINFO and Q_PROPERTY lines set the D-Bus interface and property names, the public slots
 * become D-Bus methods, and Seeked becomes a D-Bus signal. Fixed answers such as CanQuit,
 * Identity, Volume, Rate and CanControl are inline. Anything that depends on player state is read
 * from the service on each request, so an adaptor caches nothing.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace tarvik {

class MprisService;

// org.mpris.MediaPlayer2: the application as a whole.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
  public:
    explicit MprisRootAdaptor(MprisService* service);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    // False because only the root and Player interfaces are exported; no TrackList interface
    // exists.
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Tarvik"); }
    QString desktopEntry() const;
    // Matches openUri, which answers anything but a local file URL with an InvalidArgs error.
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList supportedMimeTypes() const { return {QStringLiteral("audio/mpeg")}; }

  public Q_SLOTS:
    void Raise();
    void Quit();

  private:
    MprisService* service;
};

// org.mpris.MediaPlayer2.Player: transport, position, track and repeat modes.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canPlay)
    Q_PROPERTY(bool CanControl READ canControl)
  public:
    explicit MprisPlayerAdaptor(MprisService* service);

    QString playbackStatus() const;
    QString loopStatus() const;
    void setLoopStatus(const QString& status);
    bool shuffle() const;
    void setShuffle(bool on);
    QVariantMap metadata() const;
    // The player has no volume control of its own: the sound server's mixer is the one.
    double volume() const { return 1.0; }
    qlonglong position() const;
    // This one getter serves Rate, MinimumRate and MaximumRate, and none has a WRITE, so clients
    // see a fixed rate of 1.0 they cannot change.
    double rate() const { return 1.0; }
    bool canGoNext() const;
    bool canGoPrevious() const;
    // Also the reader of CanPause and CanSeek, so all three are true exactly when a track is
    // loaded.
    bool canPlay() const;
    bool canControl() const { return true; }

  public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Offset is in microseconds, relative to the current position; the service clamps a result
    // before the start to 0 and treats one past the end as Next.
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& Uri);

  Q_SIGNALS:
    // MprisService::notifySeeked emits this with the current position in microseconds.
    void Seeked(qlonglong Position);

  private:
    // Not owned: the service is this adaptor's QObject parent.
    MprisService* service;
};

} // namespace tarvik
