#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/UserPrompts.h"

namespace tarvik {

// Prompts for tests: records every prompt in order and answers from a script. Questions take
// the next answer of their kind; with none left they get the cautious one (no, cancel, no
// file).
class ScriptedPrompts : public UserPrompts {
  public:
    enum class Kind { Message, YesNo, OkCancel, OpenFile, SaveFile };
    struct Prompt {
        Kind kind;
        std::string caption;
        std::string text; // the filter for file dialogs
    };

    void showMessage(const std::string& caption, const std::string& text, PromptIcon) override {
        asked.push_back({Kind::Message, caption, text});
    }
    bool askYesNo(const std::string& caption, const std::string& text) override {
        asked.push_back({Kind::YesNo, caption, text});
        return take(answers);
    }
    bool askOkCancel(const std::string& caption, const std::string& text) override {
        asked.push_back({Kind::OkCancel, caption, text});
        return take(answers);
    }
    std::optional<std::string> openFile(const std::string& caption,
                                        const std::string& filter) override {
        asked.push_back({Kind::OpenFile, caption, filter});
        return takeFile();
    }
    std::optional<std::string> saveFile(const std::string& caption,
                                        const std::string& filter) override {
        asked.push_back({Kind::SaveFile, caption, filter});
        return takeFile();
    }

    // Yes/OK (true) or No/Cancel (false) for the next questions, in order.
    std::deque<bool> answers;
    // Paths for the next file dialogs; an empty string stands for Cancel.
    std::deque<std::string> files;
    std::vector<Prompt> asked;

  private:
    static bool take(std::deque<bool>& from) {
        if (from.empty()) return false;
        const bool answer = from.front();
        from.pop_front();
        return answer;
    }
    std::optional<std::string> takeFile() {
        if (files.empty()) return std::nullopt;
        std::string path = files.front();
        files.pop_front();
        if (path.empty()) return std::nullopt;
        return path;
    }
};

} // namespace tarvik
