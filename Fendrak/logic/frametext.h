// The frame the user typed: reading the identifier, length and data texts of
// the send fields, and building the frame that goes to the adapter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pexadrin.h"

// The identifier text read as hexadecimal; a text without a digit gives 0.
uint32_t ParseIdText(std::string_view text);

// The data-length text: decimal digits (blanks around them allowed) giving a
// value from 0 to 8. Anything else (empty, a sign, letters, "9", "88") has
// no value, so the frame is not sent.
std::optional<uint8_t> ParseDlcText(std::string_view text);

// The first `count` bytes (at most 8) of the data text. Bytes are taken from
// the text with its blanks removed, two characters at a time, so a text whose
// blanks have moved (a deleted blank, a paste) still gives the bytes it
// shows. A missing pair, or one without a hex digit, gives 0; bytes from
// `count` on are 0.
std::array<uint8_t, 8> ParseDataText(std::string_view text, int count);

// Identifier as eight upper-case hex digits ("%08X").
std::string IdTextOf(uint32_t id);
// The eight data bytes as the settings loader shows them: "%02X " each, so
// the text ends in one blank.
std::string DataTextOf(const std::array<uint8_t, 8>& data);

// The frame to send: IDE 4 for an extended frame (typeIndex != 0) else 0,
// RTR 2 for a remote frame (formatIndex != 0) else 0, ID masked with
// 0x1FFFFFFF or 0x7FF, `dlc` capped at 8, data bytes beyond it 0.
tCanMsg BuildFrame(uint32_t id, int typeIndex, int formatIndex, uint8_t dlc, const std::array<uint8_t, 8>& data);
