#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class Id3v1Tag;

// Tag text is Latin-1; terminals and Qt want UTF-8.
std::string latin1ToUtf8(std::string_view latin1);

// The lines that describe a tag for a terminal, ready to print one per line:
//   "Song Title: ...", "Artist: ...", "Album: ...", "Year: ...", "Comment: ...",
//   "Genre: <table name>" or "Genre: <code>" when the table has no name for the code.
// Texts are turned into UTF-8 and control characters into '?', so a tag cannot drive the
// terminal. Empty when the tag was not read (status other than 0).
std::vector<std::string> formatId3v1TagLines(const Id3v1Tag& tag);

} // namespace tarvik
