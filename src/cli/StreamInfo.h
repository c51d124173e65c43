#pragma once

#include <cstdint>
#include <string>

class FrameHeader;
class MpegStream;

// The stream's display texts, as the player's information dialog words them.
std::string typeText(const FrameHeader& header);
std::string fileSizeText(const MpegStream& stream);
std::uint32_t playTimeMs(const FrameHeader& header, const MpegStream& stream);
// Minutes as three digits (more when needed), a colon and two-digit seconds: 185000 -> 003:05.
std::string formatPlayTime(std::uint32_t ms);
// All info lines, one "Label: value" per line.
std::string streamInfoText(const FrameHeader& header, const MpegStream& stream);
