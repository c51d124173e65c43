#pragma once

#include "decoder/StreamDecoder.h"

#include <optional>
#include <string>

#include "tags/TrackNames.h"

namespace tarvik {

class MpegFileInfo;
class Id3v1Tag;

// What `tarvik-decode --info` prints: the stream's texts as the player's information dialog
// words them, one "Label: value" per line.
std::string streamInfoText(const MpegFileInfo& info);
// The file's ID3v1 tag, one "Label: value" per line; empty when the file has none. When the
// ID3v1 tag has no title, the title and artist lines come from `extended` if given.
std::string tagInfoText(const Id3v1Tag& tag, const std::optional<TrackNames>& extended = {});
// Why a file cannot be decoded, for "tarvik-decode: FILE: reason"; openErrno words a file that
// could not be opened (0: the reason is not known).
std::string openFailureText(StreamDecoder::OpenResult result, int openErrno);

} // namespace tarvik
