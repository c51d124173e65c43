#include "platform/UserPrompts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ext/stdio_sync_filebuf.h>
#include <istream>
#include <ostream>

namespace tarvik {

namespace {

// Standard input and error as streams that go through stdio, as std::cin and std::cerr do.
// std::cin and std::cerr themselves would need <iostream>, whose static initialiser builds all
// eight standard streams and their locale at the start of every program linking this file,
// most of which never prompts. Made at first use and never destroyed, so a prompt from a
// thread still running at exit finds them alive.
std::istream& standardInput() {
    static std::istream* const in =
        new std::istream(new __gnu_cxx::stdio_sync_filebuf<char>(stdin));
    return *in;
}

std::ostream& standardError() {
    static std::ostream* const err = [] {
        auto* stream = new std::ostream(new __gnu_cxx::stdio_sync_filebuf<char>(stderr));
        stream->setf(std::ios_base::unitbuf);
        return stream;
    }();
    return *err;
}

} // namespace

TerminalPrompts::TerminalPrompts() : TerminalPrompts(standardInput(), standardError()) {}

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
