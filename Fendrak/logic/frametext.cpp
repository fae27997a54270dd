/*
 * Converts the send fields' texts to numbers and back, and packs those numbers into a tCanMsg. Hex
 * reading goes through ScanHex. The length text is checked strictly, while the identifier and data
 * texts always give a value.
 */
#include "frametext.h"

#include <cstdio>

#include "hexscan.h"

uint32_t ParseIdText(std::string_view text)
{
    return ScanHex(text);
}

std::optional<uint8_t> ParseDlcText(std::string_view text)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // Texts longer than three characters are refused before the loop, so value cannot overflow.
    // For example, 008 gives 8 and 0009 is refused.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 8)
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

std::array<uint8_t, 8> ParseDataText(std::string_view text, int count)
{
    std::array<uint8_t, 8> out{};
    if (count <= 0)
        return out;
    if (count > 8)
        count = 8;

    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            digits.push_back(c);

    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 2;
        if (at >= digits.size())
            break;
        // Byte i comes from characters 2i and 2i+1 of the blank-free text. For example, "1122 33"
        // gives 11, 22 and 33. An odd last character is scanned alone.
        out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(ScanHex(std::string_view(digits).substr(at, 2)));
    }
    return out;
}

std::string IdTextOf(uint32_t id)
{
    char buf[16];
    // A uint32_t never needs more than eight hex digits, so the result is always exactly eight
    // characters.
    std::snprintf(buf, sizeof buf, "%08X", id);
    return buf;
}

std::string DataTextOf(const std::array<uint8_t, 8>& data)
{
    std::string text;
    text.reserve(24);
    for (uint8_t b : data) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X ", b);
        text += buf;
    }
    return text;
}

tCanMsg BuildFrame(uint32_t id, int typeIndex, int formatIndex, uint8_t dlc, const std::array<uint8_t, 8>& data)
{
    tCanMsg msg{};
    const bool extended = typeIndex != 0;
    msg.IDE = extended ? 4 : 0;
    msg.RTR = formatIndex != 0 ? 2 : 0;
    // A standard frame keeps 11 bits. For example, id 0x12345 becomes 0x345, while an extended
    // frame keeps 0x12345.
    msg.ID = id & (extended ? 0x1FFFFFFFu : 0x7FFu);
    msg.DLC = dlc > 8 ? 8 : dlc;
    for (std::size_t i = 0; i < msg.DLC; ++i)
        msg.Data[i] = data[i];
    return msg;
}
