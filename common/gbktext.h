// Conversion between the programs' UTF-8 text and GBK (Windows code page
// 936) bytes, used where names are exchanged with files and servers made for
// the Windows versions. Both directions go through iconv.
#pragma once

#include <string>
#include <string_view>

// UTF-8 -> GBK. A character GBK lacks, and each byte of malformed UTF-8,
// becomes "?".
std::string Utf8ToGbk(std::string_view utf8);

// GBK -> UTF-8, lenient: a byte that does not start a valid GBK character
// (or a lead byte cut off at the end) becomes "?", decoding goes on with the
// next byte.
std::string GbkToUtf8(std::string_view gbk);
