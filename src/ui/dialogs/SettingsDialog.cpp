/*
 * Edits the player options. The constructor reloads the stored record from the settings file and
 * fills the check boxes, the output-mode box and both sliders from it. A slider move goes at once
 * into both the record and the live options, and on to the running engine. Everything else is
 * copied from the widgets only on OK, which then saves the record and closes. The two registration
 * buttons act at once and report their outcome in a message box.
 */
#include "ui/dialogs/SettingsDialog.h"

#include "platform/FileTypeRegistration.h"
#include "platform/UserPrompts.h"
#include "playback/PlayerEngine.h"
#include "settings/SettingsFiles.h"
#include "ui/dialogs/TagFields.h"
#include "ui_SettingsDialog.h"

#include <QSignalBlocker>

#include <array>

namespace tarvik {

namespace {

// The check boxes and the flags they stand for.
struct FlagBox {
    QCheckBox* box;
    uint8_t PlayerSettings::*flag;
};

// Pairs each check box with a member pointer to the flag it edits, so loading and saving walk the
// same list; the array is built anew from the widgets on each call.
std::array<FlagBox, 7> flagBoxes(const Ui::SettingsDialog& ui) {
    return {{{ui.c1063, &PlayerSettings::dragDropPlaylists},
             {ui.c1090, &PlayerSettings::autoLoadEqualizer},
             {ui.c1091, &PlayerSettings::autoStart},
             {ui.c1038, &PlayerSettings::checkInstances},
             {ui.c1089, &PlayerSettings::surroundEnabled},
             {ui.c1039, &PlayerSettings::advancedBuffering},
             {ui.c1041, &PlayerSettings::interBufferDelay}}};
}

} // namespace

SettingsDialog::SettingsDialog(PlayerSettings& settingsRecord, PlayerSettings& liveSettings,
                               SettingsFiles& settingsFiles, PlayerEngine& playerEngine,
                               UserPrompts& userPrompts, std::function<void(int)> livePreamp,
                               std::string program, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::SettingsDialog>()), record(settingsRecord),
      live(liveSettings), files(settingsFiles), engine(playerEngine), prompts(userPrompts),
      setLivePreamp(std::move(livePreamp)), programPath(std::move(program)) {
    ui->setupUi(this);
    setWindowTitle(dialogTitle("Player Settings"));

    // The record is refreshed from the file before any widget is filled, so the widgets show the
    // stored values.
    files.loadSettings(record);
    for (const FlagBox& flag : flagBoxes(*ui))
        flag.box->setChecked(record.*flag.flag != 0);
    // Ticked only for output mode 1; modes 0 and 3 both show unticked, and accept tells them
    // apart.
    ui->c1065->setChecked(record.outputModeCode == 1);
    {
        const QSignalBlocker quietPreamp(ui->c1042);
        const QSignalBlocker quietPriority(ui->c1040);
        ui->c1042->setValue(record.preamp);
        ui->c1040->setValue(record.threadPriority);
    }

    connect(ui->c1042, &QSlider::valueChanged, this, &SettingsDialog::slidersMoved);
    connect(ui->c1040, &QSlider::valueChanged, this, &SettingsDialog::slidersMoved);
    connect(ui->c1031, &QPushButton::clicked, this, [this] { registerTypes(true); });
    connect(ui->c1032, &QPushButton::clicked, this, [this] { registerTypes(false); });
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(ui->buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    fitDialogToContents(this);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::slidersMoved() {
    // The record changes here too but reaches the file only on OK; the live value stays in effect
    // after Cancel.
    record.preamp = live.preamp = ui->c1042->value();
    if (setLivePreamp) setLivePreamp(live.preamp);
    record.threadPriority = live.threadPriority = ui->c1040->value();
    // Without a decode thread only the stored value changes.
    if (engine.hasThread()) engine.setThreadPriority(live.threadPriority);
}

void SettingsDialog::accept() {
    for (const FlagBox& flag : flagBoxes(*ui))
        record.*flag.flag = live.*flag.flag = flag.box->isChecked() ? 1 : 0;
    // The box tells stereo from one channel; a downmix chosen elsewhere stays downmixed
    // unless the user ticks stereo.
    const bool keepDownmix = !ui->c1065->isChecked() && record.outputModeCode == 3;
    // Example: the file held 3 and the box stays unticked, so 3 is kept; ticking gives 1; a stored
    // 0 or 1 with the box unticked gives 0.
    record.outputModeCode = live.outputModeCode = ui->c1065->isChecked() ? 1 : keepDownmix ? 3 : 0;
    record.preamp = live.preamp = ui->c1042->value();
    record.threadPriority = live.threadPriority = ui->c1040->value();
    // Only the record is written; live already holds the same values for the running program.
    files.saveSettings(record);
    QDialog::accept();
}

void SettingsDialog::registerTypes(bool registering) {
    // Registering opens files with programPath, while unregistering needs only the folders; the
    // message depends on both the action and its outcome, and a failure shows an error icon.
    const FileTypeFolders folders = FileTypeFolders::fromEnvironment();
    const bool ok =
        registering ? registerFileTypes(folders, programPath) : unregisterFileTypes(folders);
    const FileTypeMessage message = fileTypeMessage(registering, ok);
    prompts.showMessage(message.caption, message.text,
                        ok ? PromptIcon::Information : PromptIcon::Error);
}

} // namespace tarvik
