// The bit-timing dialog's parameter record, stored in AppInfo/CANInfo.ini,
// section [ParamData], key CANParamData (20 bytes, little-endian).
//
// Besides working mode and bit timing it carries a filter configuration that
// nothing edits any more; it is kept and stored with the record unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct tParamData {
    uint8_t Bank = 0;          // filter bank 0..13
    uint8_t FilterMode = 0;    // 0 mask, 1 list
    uint8_t Scale = 1;         // 0 16-bit, 1 32-bit
    uint32_t FilterId = 0;     // filter identifier register image
    uint32_t FilterMask = 0;   // filter mask register image
    uint8_t FIFO = 1;          // 0 or 1
    uint8_t WorkMode = 0;      // WorkModeNames index
    uint16_t BRP = 44;         // prescaler register value
    uint8_t SJW = 0;           // register values (count - 1)
    uint8_t TS1 = 3;
    uint8_t TS2 = 2;
    uint8_t BaudIndex = 7;     // BaudRateTable index, 16 = custom

    bool operator==(const tParamData&) const = default;
};

inline constexpr std::size_t kParamDataSize = 20;
inline constexpr const char* kParamDataSection = "ParamData";
inline constexpr const char* kParamDataKey = "CANParamData";

// The record used when none can be read: filter fields of an open 32-bit mask
// filter on FIFO 1, normal mode, 100 Kbps (rate index 7 and its timing).
tParamData DefaultParamData();

std::array<uint8_t, kParamDataSize> EncodeParamData(const tParamData& rec);
tParamData DecodeParamData(const std::array<uint8_t, kParamDataSize>& bytes);

// Brings every enumerated field of a record read from the file into range.
void ClampParamData(tParamData& rec);

// Reads and clamps the record from `path`; the default record when the key
// cannot be read (missing file, section or key, wrong length or sum).
tParamData ReadParamDataFile(const std::string& path);
// Writes the record; false when the file cannot be written (no message).
bool WriteParamDataFile(const std::string& path, const tParamData& rec);
