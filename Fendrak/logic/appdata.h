// The demo's settings record, kept between runs as key AppData of section
// MainInfo in <appdir>AppInfo/AppData.ini.
//
// 20 bytes on disk, little-endian:
//   0 WorkMode  1 BaudIndex  2 ResIndex  3 reserved (0)
//   4..7 ID     8 Format     9 Type      10 DLC
//   11..18 Data 19 reserved (0)
// Format comes before Type here, the other way round from the main
// program's send record; files of the older demo depend on this order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::size_t kAppDataSize = 20;
inline constexpr const char* kAppDataFile = "AppData.ini";
inline constexpr const char* kAppDataSection = "MainInfo";
inline constexpr const char* kAppDataKey = "AppData";

struct tAppData {
    uint8_t WorkMode = 0;   // index into WorkModeNames
    uint8_t BaudIndex = 7;  // index into BaudRateTable ("100 Kbps")
    uint8_t ResIndex = 0;   // index into ResistorNames
    uint32_t ID = 1;
    uint8_t Format = 0;     // 0 data, 1 remote
    uint8_t Type = 0;       // 0 standard, 1 extended
    uint8_t DLC = 8;
    std::array<uint8_t, 8> Data{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

    friend bool operator==(const tAppData&, const tAppData&) = default;
};

std::array<uint8_t, kAppDataSize> EncodeAppData(const tAppData& rec);

// Decodes the bytes and clamps every enumerated field to its range: work mode
// 3+ -> 0, rate 16+ -> 7, resistor 11+ -> 0, format and type 2+ -> 0,
// length above 8 -> 8. ID and data are taken as stored.
tAppData DecodeAppData(std::span<const uint8_t, kAppDataSize> bytes);

// "<appdir>AppInfo/AppData.ini"
std::string AppDataPath();

// True and `out` filled when the file holds a valid record; false and `out`
// untouched otherwise (missing file or folder, bad length or sum).
bool LoadAppData(const std::string& path, tAppData& out);

// False when the file cannot be written (for instance a missing AppInfo
// folder, which is never created).
bool SaveAppData(const std::string& path, const tAppData& rec);
