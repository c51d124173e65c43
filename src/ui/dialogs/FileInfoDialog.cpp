/*
 * Shows one file's MPEG frame details and its ID3v1 tag in editable fields. On OK it writes the
 * tag only when something was edited and the user agrees. The frame labels are filled only when
 * the file opens, while the tag fields always come from a fresh Id3v1Tag read. Editing any text
 * field or the genre box sets modified, which accept checks before it asks.
 */
#include "ui/dialogs/FileInfoDialog.h"

#include "platform/UserPrompts.h"
#include "tags/Id3v1Tag.h"
#include "tags/MpegFileInfo.h"
#include "ui_FileInfoDialog.h"

#include <QLabel>
#include <QLineEdit>

namespace tarvik {

FileInfoDialog::FileInfoDialog(std::string filePath, UserPrompts& userPrompts, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::FileInfoDialog>()), path(std::move(filePath)),
      prompts(userPrompts) {
    ui->setupUi(this);
    setWindowTitle(dialogTitle("File Information"));
    fields = {ui->c1078, ui->c1079, ui->c1080, ui->c1081, ui->c1083};
    fields.limit();

    MpegFileInfo info;
    if (info.open(path)) {
        const std::pair<QLabel*, std::string> texts[] = {
            {ui->c1027, formatPlayTime(info.playTimeMs())},
            {ui->c1028, info.fileSizeText()},
            {ui->c1029, info.framesText()},
            {ui->c1018, info.typeText()},
            {ui->c1019, info.modeText()},
            {ui->c1020, info.frequencyText()},
            {ui->c1021, info.bitRateText()},
            {ui->c1023, info.checksumsText()},
            {ui->c1024, info.originalText()},
            {ui->c1025, info.copyrightText()}};
        for (const auto& [label, text] : texts)
            label->setText(QString::fromStdString(text));
    }
    // close runs whether or not open succeeded.
    info.close();

    // A file without a readable tag shows its zeroed fields: empty texts and genre 0.
    Id3v1Tag tag(path);
    fields.show(tag.status == Id3v1Status::Ok ? &tag : nullptr);
    fillGenreBox(ui->c1085, GenreOrder::Sorted);
    selectGenre(ui->c1085, tag.genre);

    const auto markModified = [this] { modified = true; };
    for (QLineEdit* edit : {ui->c1078, ui->c1079, ui->c1080, ui->c1081, ui->c1083})
        connect(edit, &QLineEdit::textEdited, this, markModified);
    connect(ui->c1085, &QComboBox::activated, this, markModified);
    // Typing into the genre box's own text counts as an edit, as well as picking from its list.
    connect(ui->c1085->lineEdit(), &QLineEdit::textEdited, this, markModified);
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &FileInfoDialog::accept);
    connect(ui->buttons, &QDialogButtonBox::rejected, this, &FileInfoDialog::reject);
    fitDialogToContents(this);
}

FileInfoDialog::~FileInfoDialog() = default;

void FileInfoDialog::accept() {
    // With no edits nothing is asked. Answering No closes without writing.
    if (modified && prompts.askYesNo(UPDATE_TAG_CAPTION, UPDATE_TAG_QUESTION))
        writeTagFromFields(path, fields, chosenGenre(ui->c1085), prompts);
    QDialog::accept();
}

} // namespace tarvik
