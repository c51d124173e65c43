#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/UserPrompts.h"

namespace tarvik {

// Real dialogs, modal to the window they are given (or application-modal before there is
// one). Paths come back as the file system's bytes.
class QtPrompts : public UserPrompts {
  public:
    explicit QtPrompts(QWidget* parent = nullptr) : parent(parent) {}
    void setParent(QWidget* window) { parent = window; }

    void showMessage(const std::string& caption, const std::string& text, PromptIcon icon) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;
    bool askOkCancel(const std::string& caption, const std::string& text) override;
    std::optional<std::string> openFile(const std::string& caption,
                                        const std::string& filter) override;
    std::optional<std::string> saveFile(const std::string& caption,
                                        const std::string& filter) override;

  private:
    QPointer<QWidget> parent;
};

} // namespace tarvik
