#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace tarvik {

enum class PromptIcon { None, Information, Warning, Error, Question };

// Everything the program asks of or tells the user in a dialog of its own: message boxes,
// yes/no and ok/cancel questions and the file dialogs. The window supplies real dialogs, the
// command-line tool a terminal, tests a script of answers.
class UserPrompts {
  public:
    virtual ~UserPrompts() = default;

    virtual void showMessage(const std::string& caption, const std::string& text,
                             PromptIcon icon) = 0;
    virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;
    virtual bool askOkCancel(const std::string& caption, const std::string& text) = 0;
    // filter in the usual "Description (*.ext)" form; nothing when the user cancels.
    virtual std::optional<std::string> openFile(const std::string& caption,
                                                const std::string& filter) = 0;
    virtual std::optional<std::string> saveFile(const std::string& caption,
                                                const std::string& filter) = 0;
};

// Prompts on a text terminal: messages go to `out` as "caption: text"; questions read one
// line from `in`. End of input counts as the cautious answer (no, cancel, no file), so a tool
// run without a terminal never waits for an answer that cannot come.
class TerminalPrompts : public UserPrompts {
  public:
    TerminalPrompts(std::istream& in, std::ostream& out) : in(in), out(out) {}
    // Standard input and standard error.
    TerminalPrompts();

    void showMessage(const std::string& caption, const std::string& text, PromptIcon icon) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;
    bool askOkCancel(const std::string& caption, const std::string& text) override;
    std::optional<std::string> openFile(const std::string& caption,
                                        const std::string& filter) override;
    std::optional<std::string> saveFile(const std::string& caption,
                                        const std::string& filter) override;

  private:
    std::optional<std::string> readAnswer(const std::string& prompt);

    std::istream& in;
    std::ostream& out;
};

} // namespace tarvik
