/*
 * Formats an update image as hex-view rows on request, one 16-byte row at a time.
 */
#include "imagehexrows.h"

#include <algorithm>
#include <cstdio>

// The count rounds up, so 17 bytes give (17+15)/16 = 2 rows; widening to size_t first keeps
// size+15 from wrapping at 0xFFFFFFFF.
std::size_t HexRowCount(uint32_t size) { return (static_cast<std::size_t>(size) + kHexRowBytes - 1) / kHexRowBytes; }

std::string HexRowAddress(std::size_t row)
{
    char text[24];
    std::snprintf(text, sizeof text, "%.8X", static_cast<unsigned>(row * kHexRowBytes));
    return text;
}

std::string HexRowData(const uint8_t* image, uint32_t size, std::size_t row)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // A null image or a row past the last gives an empty string, so the table may ask for any row.
    if (!image || row >= HexRowCount(size))
        return out;
    const std::size_t begin = row * kHexRowBytes;
    // The last row stops at the image size: with 20 bytes, row 1 covers bytes 16..19 only.
    const std::size_t end = std::min<std::size_t>(begin + kHexRowBytes, size);
    out.reserve(3 * kHexRowBytes);
    for (std::size_t i = begin; i < end; ++i) {
        if (i != begin)
            out += ' ';
        out += kDigits[image[i] >> 4];
        out += kDigits[image[i] & 0xF];
    }
    return out;
}
