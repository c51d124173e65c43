#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "ui/dialogs/TagFields.h"

namespace Ui {
class FileInfoDialog;
}

namespace tarvik {

class UserPrompts;

// The first MPEG frame's properties and the ID3v1 tag of one file; the tag can be edited and
// is written on OK after the user confirms.
class FileInfoDialog : public QDialog {
    Q_OBJECT

  public:
    FileInfoDialog(std::string path, UserPrompts& prompts, QWidget* parent = nullptr);
    ~FileInfoDialog() override;

    bool isModified() const { return modified; }

  public Q_SLOTS:
    // OK: asks before writing changed tag fields; closes in every case.
    void accept() override;

  private:
    std::unique_ptr<Ui::FileInfoDialog> ui;
    std::string path;
    UserPrompts& prompts;
    TagFields fields;
    bool modified = false;
};

} // namespace tarvik
