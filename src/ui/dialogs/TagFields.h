#pragma once

#include <QString>

#include <string>

#include "tags/Id3v1Tag.h"

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;

namespace tarvik {

class MpegFileInfo;
class UserPrompts;

// "Tarvik - <name>", the title of every dialog.
QString dialogTitle(const char* name);

// Sizes a dialog to its contents, including the height its wrapped notes need at that width
// (a top-level layout alone leaves them cut at large fonts and scale factors).
void fitDialogToContents(QDialog* dialog);

// A byte-string path (as the file system has it) for display.
QString displayPath(const std::string& path);

// The genre box: every genre table name, each item carrying its own code (Qt::UserRole)
// wherever sorting puts it.
enum class GenreOrder { Table, Sorted };
void fillGenreBox(QComboBox* box, GenreOrder order);
// Selects the first item carrying the code; no selection when none does.
void selectGenre(QComboBox* box, int code);
// The code of the chosen item; 255 when none is chosen, or when the text typed into an
// editable box names no item.
int chosenGenre(const QComboBox* box);

// The five tag text fields of a dialog.
struct TagFields {
    QLineEdit* title;
    QLineEdit* artist;
    QLineEdit* album;
    QLineEdit* year;
    QLineEdit* comment;

    // The tag's widths (30/30/30/4/30) and its character set: the tag stores Latin-1 bytes,
    // so a character Latin-1 cannot hold is refused as it is typed or pasted, never written
    // as something else.
    void limit() const;
    // The tag's texts (Latin-1 bytes) into the fields; empty fields for nullptr.
    void show(const Id3v1Tag* tag) const;
    // The fields into the tag's texts, as Latin-1 bytes.
    void copyInto(Id3v1Tag& tag) const;
    void setEnabled(bool enabled) const;
};

// Reads the file's tag, replaces its texts by the fields and its genre by `genre`, and
// writes it back. A failure is told to the user in the writer's words; false then.
bool writeTagFromFields(const std::string& path, const TagFields& fields, int genre,
                        UserPrompts& prompts);

// The writer's status turned into the message shown; nullptr for success.
const char* tagWriteErrorText(Id3v1Status status);

inline constexpr const char* UPDATE_TAG_QUESTION =
    "Do you wish to update the ID3 tag information for this file?";
inline constexpr const char* UPDATE_TAG_CAPTION = "Confirmation";
inline constexpr const char* TAG_ERROR_CAPTION = "Error Updating ID3 Tag.";

} // namespace tarvik
