#pragma once

#include "decoder/stream/FrameHeader.h"

#include <cstdint>

namespace tarvik {

// What encoders write into the first frame of a file about the whole stream: a Xing header
// ("Xing" for variable, "Info" for constant bit rate, often with LAME's extension) or a VBRI
// header. That frame is a valid but silent frame; it carries no audio of its own.
struct VbrHeader {
    enum class Kind { Xing, Info, Vbri };
    Kind kind = Kind::Xing;
    std::uint32_t frames = 0; // audio frames after the header frame; 0 when not given
    std::uint32_t bytes = 0;  // stream bytes, header frame included; 0 when not given
    // LAME's extension, taken only when its check sum matches. The encoder delay and padding
    // are reported, not trimmed: the output keeps every sample of every frame.
    bool hasEncoderInfo = false;
    char encoder[10] = {}; // e.g. "LAME3.100", printable characters only
    std::uint32_t encoderDelay = 0;
    std::uint32_t encoderPadding = 0;

    // "Xing header", "Info header" or "VBRI header".
    const char* name() const;
};

// Reads a VBR header from a frame: `frame` holds the `length` bytes of the whole frame from its
// header on, `header` is that header decoded. False when the frame holds none.
bool readVbrHeader(const std::uint8_t* frame, std::uint32_t length, const FrameHeader& header,
                   VbrHeader& out);

} // namespace tarvik
