// The ribbon's state between runs: `tMainOpInfo`, a 40-byte record stored as
// [MainOpInfo] CanOpInfo in <appdir>AppInfo/CANInfo.ini.
//
//   offset  width  field
//    0      u32    AutoScroll   check state of 131
//    4      u32    Pause        check state of 132
//    8      u32    ShowSent     check state of 133
//   12      u8     WorkMode     selection of combo 151 (3 reserved bytes follow)
//   16      u32    BaudIndex    selection of combo 153 (0xFFFFFFFF: none)
//   20      u32    BaudKbps     leading number of combo 153's text (never read back)
//   24      u8     FrameType    selection of combo 155 (3 reserved bytes follow)
//   28      u32    FilterId     edit 157 read as hexadecimal
//   32      u32    FilterOn     check state of 134
//   36      u8     ResIndex     selection of combo 158 (3 reserved bytes follow)
//
// Little-endian, reserved bytes written as 0. A selection of -1 is stored as
// 0xFF in the byte fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storefailure.h"

namespace morvatel {

struct tMainOpInfo {
    uint32_t AutoScroll = 1;
    uint32_t Pause = 0;
    uint32_t ShowSent = 1;
    uint8_t WorkMode = 0;
    uint32_t BaudIndex = 7;
    uint32_t BaudKbps = 100;
    uint8_t FrameType = 0;
    uint32_t FilterId = 0;
    uint32_t FilterOn = 0;
    uint8_t ResIndex = 0;
    friend bool operator==(const tMainOpInfo&, const tMainOpInfo&) = default;
};

inline constexpr std::size_t kMainOpInfoSize = 40;
inline constexpr const char* kMainOpInfoFile = "CANInfo.ini";
inline constexpr const char* kMainOpInfoSection = "MainOpInfo";
inline constexpr const char* kMainOpInfoKey = "CanOpInfo";

std::array<uint8_t, kMainOpInfoSize> EncodeMainOpInfo(const tMainOpInfo& info);
// nullopt unless exactly 40 bytes are given. No clamping.
std::optional<tMainOpInfo> DecodeMainOpInfo(std::span<const uint8_t> bytes);

// Brings a record read from the file into range: flags above 1 become their
// defaults (AutoScroll and ShowSent 1, Pause and FilterOn 0), FrameType 2 or
// more and ResIndex 11 or more become 0. WorkMode and BaudIndex are left as
// they are: the bit-timing settings decide those two.
void ClampMainOpInfo(tMainOpInfo& info);

// Reads and clamps the record from `iniPath`. False (and `info` untouched)
// when the file, section or key is missing or the value is damaged.
bool LoadMainOpInfo(const std::string& iniPath, tMainOpInfo& info);
// Writes the record; false when the file cannot be written (no folder).
bool SaveMainOpInfo(const std::string& iniPath, const tMainOpInfo& info);
// The store at the program's close: the failure to tell, if any. A missing
// settings folder is none: the programs never make it, and a program run
// without it keeps nothing, as it always has.
tStoreFailures StoreMainOpInfo(const std::string& iniPath, const tMainOpInfo& info);

// The decimal number at the start of a text ("500 Kbps" -> 500, "33.3 Kbps"
// -> 33); 0 when the text does not start with a digit.
uint32_t LeadingDecimal(std::string_view text);

}  // namespace morvatel
