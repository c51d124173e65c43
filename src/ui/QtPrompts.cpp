#include "ui/QtPrompts.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace tarvik {

namespace {

// Message texts carry file names as the file system's bytes: shown as the file name decoding
// shows them, so a name that is not UTF-8 is still readable.
QString text(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

QMessageBox::Icon boxIcon(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Error:
        return QMessageBox::Critical;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

std::optional<std::string> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return QFile::encodeName(path).toStdString();
}

} // namespace

void QtPrompts::showMessage(const std::string& caption, const std::string& message,
                            PromptIcon icon) {
    QMessageBox box(boxIcon(icon), text(caption), text(message), QMessageBox::Ok, parent);
    box.exec();
}

bool QtPrompts::askYesNo(const std::string& caption, const std::string& message) {
    return QMessageBox::question(parent, text(caption), text(message),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtPrompts::askOkCancel(const std::string& caption, const std::string& message) {
    return QMessageBox::question(parent, text(caption), text(message),
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

std::optional<std::string> QtPrompts::openFile(const std::string& caption,
                                               const std::string& filter) {
    return chosen(QFileDialog::getOpenFileName(parent, text(caption), QString(), text(filter),
                                               nullptr, QFileDialog::DontUseNativeDialog));
}

std::optional<std::string> QtPrompts::saveFile(const std::string& caption,
                                               const std::string& filter) {
    // The dialog asks before it overwrites; no extension is added here (the playlist
    // writer decides the name).
    return chosen(QFileDialog::getSaveFileName(parent, text(caption), QString(), text(filter),
                                               nullptr, QFileDialog::DontUseNativeDialog));
}

} // namespace tarvik
