#pragma once

#include <string>

namespace tarvik {

// Reads a whole regular file. False when it is missing, unreadable or not a regular file
// (a FIFO put in its place must not block the program).
bool readRegularFile(const std::string& path, std::string& contents);

enum class FileReadResult {
    Read,
    Missing,    // nothing by that name
    Unreadable, // something is there but cannot be read (permissions, I/O error, not a file)
};

// As readRegularFile, telling a missing file from one that exists but cannot be read; for
// Unreadable, errorText (when given) tells why.
FileReadResult readExistingFile(const std::string& path, std::string& contents,
                                std::string* errorText = nullptr);

// Writes the text to a temporary file beside the target and renames it over the target, so
// readers see either the old file or the whole new one. A symbolic link is followed and the
// file it points to is replaced. The old file's permissions are kept. On failure the target is
// unchanged, no temporary file is left and errorText (when given) tells why.
bool replaceFile(const std::string& path, const std::string& text, std::string* errorText);

} // namespace tarvik
