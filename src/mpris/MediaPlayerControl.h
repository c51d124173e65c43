#pragma once

#include <QString>
#include <QtGlobal>

namespace tarvik {

// What the MPRIS service needs from the player window. Each transport call must run the same
// handler as the window's own button or menu item, so the status line and every rule of the
// transport stay the window's; the service only decides whether a call makes sense now (it
// does not press Pause while stopped). All calls come on the user-interface thread.
//
// After any change of what the getters report the window calls MprisService::refresh(), and
// once any seek has settled (from the slider or from seekTo) MprisService::notifySeeked().
class MediaPlayerControl {
  public:
    enum class Status { Stopped, Playing, Paused };

    struct Track {
        QString path; // empty when no file is loaded
        qint64 lengthUs = 0;
        QString title; // what the window shows: the tag's title, else the file title
        QString artist;
        QString album;
    };

    virtual ~MediaPlayerControl() = default;

    virtual void raise() = 0;
    virtual void quit() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // Moves the position as the slider does; 0 <= positionUs <= track().lengthUs.
    virtual void seekTo(qint64 positionUs) = 0;
    // Loads a local file as the Open command does; false when it cannot be played.
    virtual bool openFile(const QString& path) = 0;
    // The repeat-mode click area: 0 off -> 1 song -> 2 playlist -> 3 shuffle -> 0.
    virtual void cycleRepeatMode() = 0;

    virtual Status status() const = 0;
    virtual qint64 positionUs() const = 0;
    virtual Track track() const = 0;
    virtual int repeatMode() const = 0;
    virtual bool canGoNext() const = 0;
    virtual bool canGoPrevious() const = 0;
};

} // namespace tarvik
