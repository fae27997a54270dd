// Rows of the hexadecimal view of an update image: 16 bytes a row, the
// row's offset as "%.8X" and its bytes as "%.2X" separated by one blank.
// A virtual table asks for the row it draws, so a large image is never
// turned into text as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kHexRowBytes = 16;

// ceil(size / 16).
std::size_t HexRowCount(uint32_t size);
// "00000010" for row 1.
std::string HexRowAddress(std::size_t row);
// "00 11 22 ... FF" (the bytes of the row that exist); empty past the end.
std::string HexRowData(const uint8_t* image, uint32_t size, std::size_t row);
