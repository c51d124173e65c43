#pragma once

#include "mpris/MediaPlayerControl.h"

#include <memory>

namespace tarvik {

class MprisService;
class PlayerDialog;

// The window as MPRIS sees it: each call presses the window's own button or runs its own
// handler, and the state is read the way the window shows it (the slider is the position).
class MprisBridge : public MediaPlayerControl {
  public:
    // Offers the window on the session bus; without one it stays silent and does nothing.
    explicit MprisBridge(PlayerDialog& window);
    ~MprisBridge() override;

    // Tells clients what changed; the window calls it at the end of every display refresh.
    void refresh();
    // Tells clients that the position jumped; the window calls it when a seek has settled.
    void seeked();
    bool onBus() const;

    void raise() override;
    void quit() override;
    void play() override;
    void pause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void seekTo(qint64 positionUs) override;
    bool openFile(const QString& path) override;
    void cycleRepeatMode() override;

    Status status() const override;
    qint64 positionUs() const override;
    Track track() const override;
    int repeatMode() const override;
    bool canGoNext() const override;
    bool canGoPrevious() const override;

  private:
    PlayerDialog& window;
    std::unique_ptr<MprisService> service;
};

} // namespace tarvik
