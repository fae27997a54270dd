// Behaviour of the receive filter dialog (CRecFilterDlg), without a window:
// the fourteen bank records and their file codec, what the property grid
// shows for each bank, the scale switch, reading a bank back from the grid,
// sending one bank and storing all of them.
//
// The records live in AppInfo/CANInfo.ini, [RecFilter] CANRecFilter: 14
// records of 32 bytes in bank order (448 bytes, little-endian):
//
//   offset  width  field        on load
//    0      u8     TypeFlag1    above 1 -> 0
//    1      u8     FormatFlag1  above 1 -> 0
//    2      u8     TypeFlag2    above 1 -> 0
//    3      u8     FormatFlag2  above 1 -> 0
//    4      u8     Type1        above 1 -> 0   (0 standard, 1 extended)
//    5      u8     Format1      above 1 -> 0   (0 data, 1 remote)
//    6      u8     Type2        above 1 -> 0
//    7      u8     Format2      above 1 -> 0
//    8      u8     Bank         always the record's index
//    9      u8     FilterMode   above 1 -> 0   (0 mask, 1 list)
//   10      u8     Scale        above 1 -> 1   (0 16-bit, 1 32-bit)
//   11      u8     reserved (0)
//   12      u32    ID1          as stored
//   16      u32    Mask1        as stored (in list mode a second identifier)
//   20      u32    ID2          as stored
//   24      u32    Mask2        as stored
//   28      u8     FIFO         above 1 -> 0
//   29      u8     Enable       above 1 -> 0
//   30      2      reserved (0)
//
// Everything runs on the user-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devicecalls.h"
#include "filterimage.h"
#include "storefailure.h"

namespace morvatel {

inline constexpr int kFilterBankCount = 14;
inline constexpr std::size_t kRecFilterCfgSize = 32;
inline constexpr std::size_t kRecFilterFileSize = kRecFilterCfgSize * kFilterBankCount;  // 448
inline constexpr const char* kRecFilterSection = "RecFilter";
inline constexpr const char* kRecFilterKey = "CANRecFilter";

using tRecFilterSet = std::array<tRecFilterCfg, kFilterBankCount>;

// The record of a bank when none can be read: disabled, mask mode, 32-bit
// scale, FIFO 0, identifiers and masks 0, no type or format filtering.
// (The image function's own record type starts at Scale 0; the file's
// default is the 32-bit scale.)
tRecFilterCfg DefaultRecFilterCfg(int bank);
tRecFilterSet DefaultRecFilters();

std::array<uint8_t, kRecFilterFileSize> EncodeRecFilters(const tRecFilterSet& set);
// No clamping: DecodeRecFilters gives the fields as stored.
tRecFilterSet DecodeRecFilters(const std::array<uint8_t, kRecFilterFileSize>& bytes);
// The load clamps of one record read as record `bank`.
void ClampRecFilterCfg(tRecFilterCfg& cfg, int bank);

// Reads and clamps the 14 records; false, and `out` the defaults, when the
// key cannot be read (missing file, section or key, wrong length or sum).
bool ReadRecFilterFile(const std::string& path, tRecFilterSet& out);
// Writes the 14 records; false when the file cannot be written (no message).
bool WriteRecFilterFile(const std::string& path, const tRecFilterSet& set);

// ---- The grid's view of one bank ---------------------------------------------
//
// The option items (enable flag, type and format flags) hold the data value of
// their selected choice: 1 for the first ("禁用", "否"), 2 for the second
// ("启用", "是"), anything else when nothing valid is selected. The
// enumeration items hold the position of their selected choice (0 or 1).
// The identifier and mask items hold their texts.
struct tRecFilterBankView {
    int enable = 1;
    int filterMode = 0;  // "屏蔽模式", "列表模式"
    int scale = 1;       // "16位", "32位"
    int fifo = 0;        // "FIFO 0", "FIFO 1"
    int type1 = 0;       // "标准帧", "扩展帧"
    int format1 = 0;     // "数据帧", "远程帧"
    int type2 = 0;
    int format2 = 0;
    std::string id1 = "00000000";
    std::string mask1 = "00000000";
    std::string id2 = "0000";
    std::string mask2 = "0000";
    int typeFlag1 = 1;
    int formatFlag1 = 1;
    int typeFlag2 = 1;
    int formatFlag2 = 1;

    // Hexadecimal digits of the group-1 identifier and mask (8 in 32-bit
    // scale, 4 in 16-bit scale); group 2 always has 4.
    int Group1Digits() const { return scale == 1 ? 8 : 4; }
    // Group 2 may be opened only in 16-bit scale; in 32-bit scale it is
    // collapsed and stays so.
    bool Group2Expandable() const { return scale != 1; }

    friend bool operator==(const tRecFilterBankView&, const tRecFilterBankView&) = default;
};

// What the grid shows for a (clamped) record.
tRecFilterBankView ViewOfRecord(const tRecFilterCfg& cfg);

// A bank as the button sends it: option items data value - 1 (0 unless the
// value is 1 or 2), frame types and formats their position AND 1, mode,
// scale and FIFO their positions, the four texts read as hexadecimal.
tRecFilterCfg RecordToApply(const tRecFilterBankView& view, int bank);
// A bank as the store writes it: as RecordToApply, except that frame types
// and formats are their plain positions.
tRecFilterCfg RecordToStore(const tRecFilterBankView& view, int bank);

// The scale item changed to `position` (1: 32-bit, 0: 16-bit). To 32-bit, a
// group-1 text of exactly 4 characters gets "0000" in front; to 16-bit, the
// group-1 texts keep their last 4 characters. Group-2 texts do not change.
void SwitchScale(tRecFilterBankView& view, int position);

// ---- The dialog's behaviour ----------------------------------------------------

class IRecFilterHost {
public:
    virtual ~IRecFilterHost() = default;
    // A message box with an OK button and the program's title (UTF-8 text).
    virtual void ShowMessage(const std::string& text) = 0;
};

class CRecFilterLogic {
public:
    // `iniPath` is the settings file (AppInfo/CANInfo.ini).
    CRecFilterLogic(IDeviceCalls& dev, IRecFilterHost& host, std::string iniPath);

    // The grid exists from the first show on; until then nothing is stored.
    void SetGridBuilt(bool built) { gridBuilt_ = built; }
    bool GridBuilt() const { return gridBuilt_; }

    // Reads the 14 records (the defaults when the key cannot be read) and
    // makes the view of every bank show them. True when the key was read.
    bool LoadFilterSettings();

    const tRecFilterSet& Records() const { return records_; }
    const tRecFilterBankView& View(int bank) const;
    // The window hands what the grid shows back before an apply or a store.
    void SetView(int bank, const tRecFilterBankView& view);

    // The scale item of `bank` changed to `position` (see SwitchScale).
    void OnScaleChanged(int bank, int position);

    // The bank's button: sends the bank as the grid shows it with
    // CAN_USB_SetFilter and tells the user "设置成功!" (result 1 or more) or
    // "设置失败!". Nothing is stored. Returns the library's result (0 for a
    // bank outside 0..13, which sends nothing).
    int Apply(int bank);

    // Writes the 14 banks as the grid shows them; nothing while the grid does
    // not exist. False when nothing was written; a write that failed adds
    // the file to `failed` for the caller to tell.
    bool SaveFilterSettings(tStoreFailures* failed = nullptr);
    // The last store failed: a show keeps the banks as the grid shows them
    // instead of reloading the file.
    bool Unsaved() const { return unsaved_; }

private:
    static bool ValidBank(int bank) { return bank >= 0 && bank < kFilterBankCount; }

    IDeviceCalls& dev_;
    IRecFilterHost& host_;
    std::string iniPath_;
    bool gridBuilt_ = false;
    bool unsaved_ = false;
    tRecFilterSet records_;
    std::array<tRecFilterBankView, kFilterBankCount> views_;
};

}  // namespace morvatel
