// The bus parameters offered to the user, shared by both programs. Every
// choice is stored and passed around as an index into one of these tables;
// readers of stored settings clamp the index to the table before looking it
// up (the clamp values belong to each record's reader). Lists are filled in
// table order, so a combo box's selection is the table index.
//
// All names are UTF-8; hand them to wx through wxString::FromUTF8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One row of the bit-rate table for the adapter's 36 MHz CAN clock. All
// timing values are register values (the count minus one), never counts.
struct tBaudTiming {
    uint16_t BRP;  // prescaler (clock divider - 1)
    uint8_t SJW;   // resynchronisation jump width (quanta - 1)
    uint8_t TS1;   // time segment 1 (quanta - 1)
    uint8_t TS2;   // time segment 2 (quanta - 1)
};

inline constexpr uint32_t kCanClockHz = 36000000;

// Time quanta of one bit: sync segment + (TS1 + 1) + (TS2 + 1).
constexpr uint32_t QuantaPerBit(const tBaudTiming& t) { return (t.TS1 + 1u) + (t.TS2 + 1u) + 1u; }

// Bit rate in bit/s that a timing gives: 36000000 / ((BRP + 1) * quanta).
constexpr double BitRateOf(const tBaudTiming& t)
{
    return static_cast<double>(kCanClockHz) / (static_cast<double>(t.BRP + 1u) * QuantaPerBit(t));
}

inline constexpr std::size_t kBaudRateCount = 16;

// Index 16 is the bit-timing dialog's "custom" entry, which has no row here.
inline constexpr std::size_t kCustomBaudIndex = 16;

inline constexpr std::array<tBaudTiming, kBaudRateCount> BaudRateTable{{
    {899, 0, 3, 2},  // 5 Kbps
    {449, 0, 3, 2},  // 10 Kbps
    {224, 0, 3, 2},  // 20 Kbps
    {134, 0, 3, 2},  // 33.3 Kbps
    {99, 0, 3, 3},   // 40 Kbps
    {89, 0, 3, 2},   // 50 Kbps
    {49, 0, 3, 3},   // 80 Kbps
    {44, 0, 3, 2},   // 100 Kbps
    {29, 0, 4, 3},   // 120 Kbps
    {31, 0, 3, 3},   // 125 Kbps
    {19, 0, 3, 3},   // 200 Kbps
    {17, 0, 3, 2},   // 250 Kbps
    {9, 0, 3, 3},    // 400 Kbps
    {8, 0, 3, 2},    // 500 Kbps
    {4, 0, 3, 3},    // 800 Kbps
    {3, 0, 3, 3},    // 1000 Kbps
}};

inline constexpr std::array<const char*, kBaudRateCount> BaudRateNames{
    "5 Kbps",   "10 Kbps",  "20 Kbps",  "33.3 Kbps", "40 Kbps",  "50 Kbps",  "80 Kbps",  "100 Kbps",
    "120 Kbps", "125 Kbps", "200 Kbps", "250 Kbps",  "400 Kbps", "500 Kbps", "800 Kbps", "1000 Kbps",
};

// Index = the working-mode byte sent to the adapter unchanged.
inline constexpr std::size_t kWorkModeCount = 3;
inline constexpr std::array<const char*, kWorkModeCount> WorkModeNames{
    "正常模式",  // normal
    "自发自收",  // loopback: the adapter receives what it sends
    "监听模式",  // listen-only (rate detection switches to it)
};

// Termination resistors. The code is the byte the adapter expects; it is not
// the index from index 5 on.
inline constexpr std::size_t kResistorCount = 11;
inline constexpr std::array<const char*, kResistorCount> ResistorNames{
    "140Ω", "360Ω", "580Ω", "800Ω", "1K", "2K", "4K", "10K", "12K", "20K", "25K",
};
inline constexpr std::array<uint8_t, kResistorCount> ResistorCodes{0, 1, 2, 3, 4, 10, 20, 64, 80, 160, 255};

// The code for a resistor index, 0 for an index outside the table.
constexpr uint8_t ResistorCodeOf(int index)
{
    return (index >= 0 && static_cast<std::size_t>(index) < kResistorCount) ? ResistorCodes[index] : 0;
}

// Index 0 standard (11-bit identifier), 1 extended (29-bit identifier).
inline constexpr std::size_t kFrameTypeCount = 2;
inline constexpr std::array<const char*, kFrameTypeCount> FrameTypeNames{"标准帧", "扩展帧"};
inline constexpr std::array<uint32_t, kFrameTypeCount> FrameTypeIdMasks{0x7FFu, 0x1FFFFFFFu};

// Index 0 data frame, 1 remote frame.
inline constexpr std::size_t kFrameFormatCount = 2;
inline constexpr std::array<const char*, kFrameFormatCount> FrameFormatNames{"数据帧", "远程帧"};
