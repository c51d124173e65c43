/*
 * Lists the playlist entries and shows, for the selected one, its MPEG details and its editable
 * ID3v1 tag. selected changes only through selectionChanged, which first saves pending tag edits
 * and puts the list back on the old row if that write fails. The c1009 button or a double click
 * sets play and accepts, and the window then asks playRequested and selectedIndex. OK also saves
 * pending edits first and stays open if the write fails.
 */
#include "ui/dialogs/PlaylistInfoDialog.h"

#include "platform/UserPrompts.h"
#include "tags/Id3v1Tag.h"
#include "tags/MpegFileInfo.h"
#include "ui_PlaylistInfoDialog.h"

#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

namespace tarvik {

PlaylistInfoDialog::PlaylistInfoDialog(const std::vector<std::string>& playlist,
                                       const std::string& playlistTitle, int selectedEntry,
                                       UserPrompts& userPrompts, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::PlaylistInfoDialog>()), entries(playlist),
      prompts(userPrompts) {
    ui->setupUi(this);
    setWindowTitle(dialogTitle("Playlist Information"));
    fields = {ui->c1078, ui->c1079, ui->c1080, ui->c1081, ui->c1083};
    fields.limit();
    // Both start disabled; showSelected enables them for each entry.
    ui->c1009->setEnabled(false);
    ui->c1077->setEnabled(false);
    fillGenreBox(ui->c1085, GenreOrder::Table);

    for (size_t i = 0; i < entries.size(); ++i)
        ui->c1069->addItem(QString::number(i + 1) + QStringLiteral(": ") + displayPath(entries[i]));
    ui->c1067->setText(entries.empty()
                           ? QStringLiteral("No Collection Loaded")
                           : QString::fromStdString(playlistTitle) + QStringLiteral(" [") +
                                 QString::number(entries.size()) + QStringLiteral("]"));

    const int count = static_cast<int>(entries.size());
    // With 3 entries, 2 stays 2, -1 stays -1 (nothing selected), and 7 or -5 becomes 0. With no
    // entries every value becomes -1.
    selected = selectedEntry >= 0 && selectedEntry < count ? selectedEntry
               : selectedEntry == -1 || count == 0         ? -1
                                                           : 0;
    {
        // The blocker keeps this first row change from calling selectionChanged.
        const QSignalBlocker quiet(ui->c1069);
        ui->c1069->setCurrentRow(selected);
    }
    showSelected();

    const auto markModified = [this] { tagModified = true; };
    for (QLineEdit* edit : {ui->c1078, ui->c1079, ui->c1080, ui->c1081, ui->c1083})
        connect(edit, &QLineEdit::textEdited, this, markModified);
    connect(ui->c1085, &QComboBox::activated, this, markModified);
    connect(ui->c1069, &QListWidget::currentRowChanged, this,
            &PlaylistInfoDialog::selectionChanged);
    connect(ui->c1069, &QListWidget::itemDoubleClicked, this, &PlaylistInfoDialog::playSelected);
    connect(ui->c1009, &QPushButton::clicked, this, &PlaylistInfoDialog::playSelected);
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &PlaylistInfoDialog::accept);
    fitDialogToContents(this);
}

PlaylistInfoDialog::~PlaylistInfoDialog() = default;

void PlaylistInfoDialog::setPlayIcon(const QIcon& icon) {
    ui->c1009->setIcon(icon);
}

// With no entry selected there is nothing to describe: the information and tag fields are
// empty and the tag fields and Play Song disabled, so no edit can be made for no file.
void PlaylistInfoDialog::showSelected() {
    // Changing entries drops the edit flag, so selectionChanged saves pending edits before calling
    // this.
    tagModified = false;
    const bool any = selected >= 0;
    const std::string path = any ? entries[static_cast<size_t>(selected)] : std::string();

    Id3v1Tag tag(path);
    // A tag is read even for the empty path; requiring a selection makes that read's result count
    // for nothing.
    const bool hasTag = any && tag.status == Id3v1Status::Ok;
    ui->c1077->setEnabled(hasTag);
    fields.show(hasTag ? &tag : nullptr);
    selectGenre(ui->c1085, hasTag ? tag.genre : -1);
    fields.setEnabled(any);
    ui->c1085->setEnabled(any);

    MpegFileInfo info;
    // With no selection open is skipped. Play time is blanked explicitly, and the other labels
    // show what an unopened MpegFileInfo gives.
    const bool valid = any && info.open(path);
    ui->c1086->setText(
        any && !valid ? QStringLiteral("Error occurred loading: ") + displayPath(path) : QString());
    // The error label takes up space only while it has text.
    ui->c1086->setVisible(!ui->c1086->text().isEmpty());
    ui->c1009->setEnabled(valid);
    const std::pair<QLabel*, std::string> texts[] = {
        {ui->c1027, any ? formatPlayTime(info.playTimeMs()) : std::string()},
        {ui->c1018, info.typeText()},
        {ui->c1019, info.modeText()},
        {ui->c1020, info.frequencyText()},
        {ui->c1021, info.bitRateText()}};
    for (const auto& [label, text] : texts)
        label->setText(QString::fromStdString(text));
}

void PlaylistInfoDialog::selectionChanged() {
    const int row = ui->c1069->currentRow();
    // Returning to the row already shown does nothing.
    if (row == selected) return;
    if (!savePendingEdits()) {
        // The write failed: stay on the entry whose edits are still in the fields.
        const QSignalBlocker quiet(ui->c1069);
        ui->c1069->setCurrentRow(selected);
        return;
    }
    selected = row;
    showSelected();
}

bool PlaylistInfoDialog::savePendingEdits() {
    if (!tagModified || selected < 0) return true;
    // With c1005 checked the question is skipped and the tag is written. Answering No clears the
    // flag, drops the edits and still returns true.
    if (ui->c1005->isChecked() || prompts.askYesNo(UPDATE_TAG_CAPTION, UPDATE_TAG_QUESTION)) {
        if (!writeTagFromFields(entries[static_cast<size_t>(selected)], fields,
                                chosenGenre(ui->c1085), prompts))
            return false;
    }
    tagModified = false;
    return true;
}

void PlaylistInfoDialog::playSelected() {
    if (selected < 0 || !ui->c1009->isEnabled()) return;
    play = true;
    accept();
    // If accept stayed open because a pending write failed, the play request is withdrawn.
    if (result() != QDialog::Accepted) play = false;
}

void PlaylistInfoDialog::accept() {
    // A failed write keeps the dialog open with the edits still in the fields.
    if (!savePendingEdits()) return;
    QDialog::accept();
}

} // namespace tarvik
