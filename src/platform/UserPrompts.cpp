#include "platform/UserPrompts.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace tarvik {

TerminalPrompts::TerminalPrompts() : TerminalPrompts(std::cin, std::cerr) {}

void TerminalPrompts::showMessage(const std::string& caption, const std::string& text,
                                  PromptIcon icon) {
    const char* prefix = icon == PromptIcon::Error ? "error: " : "";
    out << prefix << caption << ": " << text << std::endl;
}

std::optional<std::string> TerminalPrompts::readAnswer(const std::string& prompt) {
    out << prompt << std::flush;
    std::string line;
    if (!std::getline(in, line)) {
        out << std::endl;
        return std::nullopt;
    }
    // Blanks around an answer are never meant; a trailing CR comes from terminals in raw mode.
    const auto notBlank = [](unsigned char c) { return !std::isspace(c); };
    line.erase(line.begin(), std::find_if(line.begin(), line.end(), notBlank));
    line.erase(std::find_if(line.rbegin(), line.rend(), notBlank).base(), line.end());
    return line;
}

static bool startsWithLetter(const std::optional<std::string>& answer, char letter) {
    return answer && !answer->empty() &&
           std::tolower(static_cast<unsigned char>((*answer)[0])) == letter;
}

bool TerminalPrompts::askYesNo(const std::string& caption, const std::string& text) {
    return startsWithLetter(readAnswer(caption + ": " + text + " [y/N] "), 'y');
}

bool TerminalPrompts::askOkCancel(const std::string& caption, const std::string& text) {
    return startsWithLetter(readAnswer(caption + ": " + text + " [o(k)/C(ancel)] "), 'o');
}

std::optional<std::string> TerminalPrompts::openFile(const std::string& caption,
                                                     const std::string& filter) {
    auto answer = readAnswer(caption + " (" + filter + "), file to open: ");
    if (!answer || answer->empty()) return std::nullopt;
    return answer;
}

std::optional<std::string> TerminalPrompts::saveFile(const std::string& caption,
                                                     const std::string& filter) {
    auto answer = readAnswer(caption + " (" + filter + "), file to save: ");
    if (!answer || answer->empty()) return std::nullopt;
    return answer;
}

} // namespace tarvik
