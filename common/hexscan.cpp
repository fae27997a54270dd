/*
 * Parses hexadecimal text digit by digit, with HexDigitValue as the single digit test ScanHex
 * stops at.
 */
#include "hexscan.h"

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

uint32_t ScanHex(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = HexDigitValue(text[i]);
        if (d < 0) break;
        // Each digit shifts the earlier ones up four bits, so nine digits "123456789" keep
        // 0x23456789.
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return value;
}
