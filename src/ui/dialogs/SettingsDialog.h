#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "settings/PlayerSettings.h"

class QCheckBox;
namespace Ui {
class SettingsDialog;
}

namespace tarvik {

class PlayerEngine;
class SettingsFiles;
class UserPrompts;

// The ten options. Pre-amplification and thread priority act live while their sliders move
// (and stay in effect after Cancel); OK stores everything in the live options and the
// settings file. The window applies output mode and surround afterwards.
class SettingsDialog : public QDialog {
    Q_OBJECT

  public:
    // `record` is reloaded from the settings file now and saved on OK; `live` holds the
    // options the program runs with; `setLivePreamp` hands a new level to the decode thread;
    // `programPath` is what file-type registration opens files with.
    SettingsDialog(PlayerSettings& record, PlayerSettings& live, SettingsFiles& files,
                   PlayerEngine& engine, UserPrompts& prompts,
                   std::function<void(int)> setLivePreamp, std::string programPath,
                   QWidget* parent = nullptr);
    ~SettingsDialog() override;

  public Q_SLOTS:
    void accept() override;

  private:
    void slidersMoved();
    void registerTypes(bool registering);

    std::unique_ptr<Ui::SettingsDialog> ui;
    PlayerSettings& record;
    PlayerSettings& live;
    SettingsFiles& files;
    PlayerEngine& engine;
    UserPrompts& prompts;
    std::function<void(int)> setLivePreamp;
    std::string programPath;
};

} // namespace tarvik
