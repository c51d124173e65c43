/*
 * Edits the window's sixteen equalizer levels through sliders. The dialog holds the level array by
 * reference and writes to it on each slider move, while a copy taken at construction lets Cancel
 * restore the old levels. Reset and loading a genre preset move the sliders with signals blocked,
 * so the levels catch up only on the next move or on OK. Presets are saved from the slider
 * positions through SettingsFiles, under the default slot (-1) or the genre picked in the combo
 * box. That box starts at the current file's ID3v1 genre when its tag reads.
 */
#include "ui/dialogs/EqualizerDialog.h"

#include "platform/UserPrompts.h"
#include "settings/SettingsFiles.h"
#include "tags/Id3v1Tag.h"
#include "ui/dialogs/TagFields.h"
#include "ui_EqualizerDialog.h"

#include <QSignalBlocker>
#include <QSlider>

namespace tarvik {

EqualizerDialog::EqualizerDialog(Levels& windowLevels, const std::string& currentFile,
                                 SettingsFiles& settingsFiles, UserPrompts& userPrompts,
                                 QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::EqualizerDialog>()), levels(windowLevels),
      savedValues(windowLevels), files(settingsFiles), prompts(userPrompts) {
    ui->setupUi(this);
    setWindowTitle(dialogTitle("Graphical Equalizer"));
    sliders = {ui->c1006, ui->c1007, ui->c1010, ui->c1011, ui->c1012, ui->c1013,
               ui->c1015, ui->c1016, ui->c1018, ui->c1022, ui->c1023, ui->c1024,
               ui->c1025, ui->c1026, ui->c1027, ui->c1029};
    for (size_t band = 0; band < sliders.size(); ++band) {
        // The blocker keeps the first setValue from calling takeLevels while later sliders are
        // still being set up.
        const QSignalBlocker quiet(sliders[band]);
        // The maximum halves with each band: band 0 runs 0..262144, band 1 runs 0..131072, and
        // band 15 runs only 0..8. The slider clamps any larger level.
        sliders[band]->setRange(0, 262144 >> band);
        sliders[band]->setValue(static_cast<int>(levels[band]));
        sliders[band]->setToolTip(QString::number(band + 1));
        connect(sliders[band], &QSlider::valueChanged, this, &EqualizerDialog::takeLevels);
    }

    fillGenreBox(ui->c1085, GenreOrder::Sorted);
    if (!currentFile.empty()) {
        Id3v1Tag tag(currentFile);
        // Only a tag that reads Ok picks a genre. Otherwise the box keeps what fillGenreBox
        // selected.
        if (tag.status == Id3v1Status::Ok) selectGenre(ui->c1085, tag.genre);
    }

    connect(ui->c1030, &QPushButton::clicked, this, [this] {
        // Answering No leaves the sliders as they were.
        if (prompts.askYesNo("Reset EQ", "Are you sure you wish to reset the EQ?"))
            setPositions(neutralEqualizerLevels());
    });
    connect(ui->c1031, &QPushButton::clicked, this, [this] {
        files.ensureFiles();
        // -1 is the same slot chosenGenreOrDefault gives when no genre is selected.
        files.savePreset(-1, positions());
    });
    connect(ui->c1032, &QPushButton::clicked, this, [this] {
        files.ensureFiles();
        setPositions(files.loadPreset(chosenGenreOrDefault()));
    });
    connect(ui->c1033, &QPushButton::clicked, this, [this] {
        files.ensureFiles();
        files.savePreset(chosenGenreOrDefault(), positions());
    });
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &EqualizerDialog::accept);
    connect(ui->buttons, &QDialogButtonBox::rejected, this, &EqualizerDialog::reject);
    fitDialogToContents(this);
}

EqualizerDialog::~EqualizerDialog() = default;

EqualizerLevels EqualizerDialog::positions() const {
    EqualizerLevels values{};
    for (size_t band = 0; band < sliders.size(); ++band)
        values[band] = sliders[band]->value();
    return values;
}

// Reset and Load Genre move only the sliders; the levels follow at the next slider movement
// or at OK, so Cancel answered No keeps the levels from before them.
void EqualizerDialog::setPositions(const EqualizerLevels& values) {
    for (size_t band = 0; band < sliders.size(); ++band) {
        const QSignalBlocker quiet(sliders[band]);
        sliders[band]->setValue(values[band]);
    }
}

void EqualizerDialog::takeLevels() {
    const EqualizerLevels values = positions();
    for (size_t band = 0; band < sliders.size(); ++band)
        levels[band] = static_cast<float>(values[band]);
}

int EqualizerDialog::chosenGenreOrDefault() const {
    // With no current item this gives -1, so loading and saving then use the default slot.
    return ui->c1085->currentIndex() < 0 ? -1 : chosenGenre(ui->c1085);
}

void EqualizerDialog::accept() {
    // The positions are copied first, because a Reset or a genre load moved the sliders without
    // updating the levels.
    takeLevels();
    QDialog::accept();
}

void EqualizerDialog::reject() {
    // Yes restores the copy taken at construction. No keeps whatever the sliders have already
    // written, so the dialog only closes.
    if (prompts.askYesNo("Equalizer Warning", "Ignore EQ setting changes?")) levels = savedValues;
    QDialog::reject();
}

} // namespace tarvik
