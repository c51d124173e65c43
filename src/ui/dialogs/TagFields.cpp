/*
 * Shared helpers for the tag dialogs: window titles and sizing, path display, the genre combo box
 * and the five ID3v1 text fields. limit fixes each edit's width and character set. show and
 * copyInto move texts between a tag and the edits as Latin-1 bytes. writeTagFromFields reads the
 * file's tag, overlays the fields and a genre code, writes it, and turns a failed status into a
 * message.
 */
#include "ui/dialogs/TagFields.h"

#include "platform/UserPrompts.h"
#include "tags/GenreTable.h"
#include "tags/Id3v1Tag.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QValidator>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvik {

namespace {

// Takes out of every edit what Latin-1 cannot hold (and control characters, which a tag text
// has no use for); what is left stays as typed.
class Latin1Validator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override {
        // Walks from the end, so a removal never shifts a character still to be checked. It keeps
        // 0x20–0x7E and 0xA0–0xFF; for "a\tb" with the cursor at 3, the tab goes and the cursor
        // moves to 2.
        for (qsizetype i = input.size(); i-- > 0;) {
            const char16_t c = input.at(i).unicode();
            if (c <= 0xFF && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) continue;
            input.remove(i, 1);
            if (position > i) --position;
        }
        return Acceptable;
    }
};

QString fromLatin1(const char* field) {
    // The field must be NUL-terminated; toLatin1 ensures that for fields it wrote.
    return QString::fromLatin1(field, static_cast<qsizetype>(std::strlen(field)));
}

void toLatin1(const QLineEdit* edit, char* field, int width) {
    const QByteArray bytes = edit->text().toLatin1();
    const auto length = std::min<qsizetype>(bytes.size(), width);
    // Clears width + 1 bytes, so the field's buffer must hold one byte past the width; the text is
    // cut to width bytes and the rest stays zero. A 35-character title keeps its first 30 bytes
    // and a zero.
    std::memset(field, 0, static_cast<size_t>(width) + 1);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(length));
}

} // namespace

QString dialogTitle(const char* name) {
    return QStringLiteral("Tarvik - %1").arg(QString::fromUtf8(name));
}

void fitDialogToContents(QDialog* dialog) {
    // Activating the layout first makes sizeHint reflect the current widgets; the larger of the
    // height-for-width and the plain hint becomes the minimum, and the dialog is resized to it.
    dialog->layout()->activate();
    const int width = dialog->sizeHint().width();
    const int height =
        dialog->hasHeightForWidth() ? dialog->heightForWidth(width) : dialog->sizeHint().height();
    dialog->setMinimumSize(width, std::max(height, dialog->sizeHint().height()));
    dialog->resize(dialog->minimumSize());
}

QString displayPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

void fillGenreBox(QComboBox* box, GenreOrder order) {
    std::vector<GenreEntry> entries(genreTable.begin(), genreTable.end());
    // Stable, so names that compare equal ignoring case keep their table order.
    if (order == GenreOrder::Sorted)
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return QString::fromLatin1(a.name).compare(QString::fromLatin1(b.name),
                                                       Qt::CaseInsensitive) < 0;
        });
    box->clear();
    for (const GenreEntry& entry : entries)
        box->addItem(QString::fromLatin1(entry.name), entry.code);
    box->setCurrentIndex(-1);
}

void selectGenre(QComboBox* box, int code) {
    box->setCurrentIndex(box->findData(code));
    // findData gives -1 for an unknown code, which leaves no selection; an editable box's text is
    // emptied as well.
    if (box->currentIndex() < 0 && box->isEditable()) box->setEditText(QString());
}

int chosenGenre(const QComboBox* box) {
    const int index = box->currentIndex();
    if (index < 0) return 255;
    // Text typed into an editable box that differs from the selected item, such as "Rok" while
    // "Rock" is selected, counts as no genre.
    if (box->isEditable() && box->currentText() != box->itemText(index)) return 255;
    return box->itemData(index).toInt();
}

void TagFields::limit() const {
    for (QLineEdit* edit : {title, artist, album, year, comment}) {
        edit->setValidator(new Latin1Validator(edit));
        edit->setMaxLength(edit == year ? Id3v1Tag::YEAR_WIDTH : Id3v1Tag::TEXT_WIDTH);
        // Room for a whole field of average text, so a full artist name is seen at once.
        if (edit != year) edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 32);
    }
}

void TagFields::show(const Id3v1Tag* tag) const {
    title->setText(tag ? fromLatin1(tag->title) : QString());
    artist->setText(tag ? fromLatin1(tag->artist) : QString());
    album->setText(tag ? fromLatin1(tag->album) : QString());
    year->setText(tag ? fromLatin1(tag->year) : QString());
    comment->setText(tag ? fromLatin1(tag->comment) : QString());
}

void TagFields::copyInto(Id3v1Tag& tag) const {
    toLatin1(title, tag.title, Id3v1Tag::TEXT_WIDTH);
    toLatin1(artist, tag.artist, Id3v1Tag::TEXT_WIDTH);
    toLatin1(album, tag.album, Id3v1Tag::TEXT_WIDTH);
    toLatin1(year, tag.year, Id3v1Tag::YEAR_WIDTH);
    toLatin1(comment, tag.comment, Id3v1Tag::TEXT_WIDTH);
}

void TagFields::setEnabled(bool enabled) const {
    for (QLineEdit* edit : {title, artist, album, year, comment})
        edit->setEnabled(enabled);
}

const char* tagWriteErrorText(Id3v1Status status) {
    switch (status) {
    case Id3v1Status::Ok:
        return nullptr;
    case Id3v1Status::CannotOpen:
        return "The file could not be updated. It may be read-only, or is in use.";
    case Id3v1Status::TooShort:
        return "Could not find tag information.";
    default:
        return "Tag could not be created.";
    }
}

bool writeTagFromFields(const std::string& path, const TagFields& fields, int genre,
                        UserPrompts& prompts) {
    // Constructing the tag reads the file's current tag, so only the five texts and the genre
    // change; the genre is narrowed to one byte, which holds chosenGenre's 255 for no choice.
    Id3v1Tag tag(path);
    fields.copyInto(tag);
    tag.genre = static_cast<uint8_t>(genre);
    // Any status other than Ok yields a message, so the result is true only for Ok.
    const char* error = tagWriteErrorText(tag.write());
    if (error != nullptr) prompts.showMessage(TAG_ERROR_CAPTION, error, PromptIcon::Error);
    return error == nullptr;
}

} // namespace tarvik
