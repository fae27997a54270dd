// The one "read the text as a hexadecimal number" of both programs.
#pragma once

#include <cstdint>
#include <string_view>

// Skips leading blanks (space, tab, CR, LF, VT, FF), then takes hex digits
// (either case) up to the first other character or the end of the text.
// No digit gives 0. There is no sign and no "0x" prefix: "0x1F" reads as 0.
// More than eight digits keep the low 32 bits. Never reads past the view,
// so a view into a fixed buffer without a terminator is fine.
uint32_t ScanHex(std::string_view text);

// The value of one hex digit, or -1 for any other character.
int HexDigitValue(char c);
