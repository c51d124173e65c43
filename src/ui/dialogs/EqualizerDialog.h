#pragma once

#include <QDialog>

#include <array>
#include <memory>
#include <string>

#include "settings/PlayerSettings.h"

class QSlider;
namespace Ui {
class EqualizerDialog;
}

namespace tarvik {

class SettingsFiles;
class UserPrompts;

// Sixteen band sliders edited live: every movement is written into the window's levels,
// which the window hands to the engine on its timer. Presets are saved to and loaded from
// the preset file by genre.
class EqualizerDialog : public QDialog {
    Q_OBJECT

  public:
    using Levels = std::array<float, 16>;

    // `currentFile` is the file loaded for playing ("" for none): its tag's genre is selected.
    EqualizerDialog(Levels& levels, const std::string& currentFile, SettingsFiles& files,
                    UserPrompts& prompts, QWidget* parent = nullptr);
    ~EqualizerDialog() override;

    QSlider* slider(int band) const { return sliders[static_cast<size_t>(band)]; }

  public Q_SLOTS:
    void accept() override; // the sliders become the levels
    void reject() override; // asks whether to drop the changes made while open

  private:
    EqualizerLevels positions() const;
    void setPositions(const EqualizerLevels& values);
    void takeLevels();
    int chosenGenreOrDefault() const;

    std::unique_ptr<Ui::EqualizerDialog> ui;
    Levels& levels;
    Levels savedValues;
    SettingsFiles& files;
    UserPrompts& prompts;
    std::array<QSlider*, 16> sliders{};
};

} // namespace tarvik
