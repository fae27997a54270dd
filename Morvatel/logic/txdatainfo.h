// One send description of the send dialog (the entry fields and every row of
// its send list), its two stored forms, and the parse of the entry fields.
//
// Stored forms, little-endian, encoded field by field:
//   tTxStoredRecord (40 bytes): one row of a send-list file;
//   tTxSettingsRecord (48 bytes): the entry fields in [TxInfo] CANTxInfo.
// Send-list files carry both the record and the row's name as hexadecimal
// text of their bytes (the name as GBK bytes, for the Windows version's files).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct t_TxDataInfo {
    uint32_t Id = 0;         // as entered, masked to 11 or 29 bits by the type
    uint32_t CurId = 0;      // identifier of the next frame
    uint8_t Dlc = 0;         // data length
    std::array<uint8_t, 8> Data{};     // data as entered
    std::array<uint8_t, 8> CurData{};  // data of the next frame
    uint8_t Type = 0;        // 0 standard, 1 extended
    uint8_t Format = 0;      // 0 data frame, 1 remote frame
    uint32_t Frames = 0;     // frames to send, 0 = no limit
    uint32_t Times = 0;      // repeat count of the hidden field (carried only)
    uint32_t Interval = 0;   // milliseconds between frames
    uint32_t IdInc = 0;      // 1: identifier + 1 before each further frame
    uint32_t DataInc = 0;    // 1: data + 1 before each further frame
    uint32_t Elapsed = 0;    // milliseconds since the last frame, steps of 10
    uint32_t SentCount = 0;  // frames counted

    // Elapsed and SentCount 0, CurId and CurData back to Id and Data.
    void Reset()
    {
        Elapsed = 0;
        SentCount = 0;
        CurId = Id;
        CurData = Data;
    }
    friend bool operator==(const t_TxDataInfo&, const t_TxDataInfo&) = default;
};

inline constexpr uint32_t kStdIdMask = 0x7FF;
inline constexpr uint32_t kExtIdMask = 0x1FFFFFFF;
inline constexpr uint32_t IdMaskOf(uint8_t type) { return type != 0 ? kExtIdMask : kStdIdMask; }

// The data bytes as one unsigned 64-bit little-endian number (byte 0 least
// significant) plus 1; all bytes 0xFF wrap to all 0.
void IncrementData(std::array<uint8_t, 8>& data);

inline constexpr std::size_t kTxStoredRecordSize = 40;
inline constexpr std::size_t kTxSettingsRecordSize = 48;
using tTxStoredBytes = std::array<uint8_t, kTxStoredRecordSize>;
using tTxSettingsBytes = std::array<uint8_t, kTxSettingsRecordSize>;

// A row as stored: its Id and Data (not CurId and CurData), reserved bytes 0.
tTxStoredBytes PackTxRecord(const t_TxDataInfo& row);
// Elapsed and SentCount 0; CurId and CurData are set when sending starts.
t_TxDataInfo UnpackTxRecord(const tTxStoredBytes& bytes);

struct tTxSettingsRecord {
    t_TxDataInfo Entry;     // the fields of a tTxStoredRecord
    uint32_t ListTimes = 0;  // list send times, 0 = no limit
};
tTxSettingsBytes PackTxSettings(const tTxSettingsRecord& rec);
tTxSettingsRecord UnpackTxSettings(const tTxSettingsBytes& bytes);

// Bytes as text: two upper-case hex digits each, first byte first.
std::string BytesToHexText(std::string_view bytes);
// Text to bytes: two characters at a time from the start (the last piece
// may be one), each piece scanned as hexadecimal, its low 8 bits kept.
std::string HexTextToBytes(std::string_view text);
// A stored record from its text: the first 40 bytes; bytes the text does not
// cover are 0.
tTxStoredBytes StoredRecordFromHexText(std::string_view text);
// A name (UTF-8) as the hex text of its GBK bytes; a character GBK lacks
// becomes "?".
std::string NameToHexText(std::string_view utf8);
// A name from the hex text of its GBK bytes; reading stops at a 00 byte.
std::string NameFromHexText(std::string_view text);

// ---- The entry fields -------------------------------------------------------

// The control texts and selections of the entry fields as the user left them.
struct tTxEntryTexts {
    int typeSel = 0;    // combo 1000
    int formatSel = 0;  // combo 1001
    std::string idText = "00000000";                    // 1002
    std::string dlcText = "8";                          // 1005
    std::string dataText = "11 22 33 44 55 66 77 88";  // 1006
    std::string framesText = "1";                       // 1009
    std::string timesText = "1";                        // 1010 (hidden)
    std::string intervalText = "20";                    // 1011
    std::string listTimesText = "1";                    // 1012
    bool idInc = false;    // 1003
    bool dataInc = false;  // 1004
    std::string name;      // 1067
    friend bool operator==(const tTxEntryTexts&, const tTxEntryTexts&) = default;
};

// The count fields, for a range failure.
enum class TxCountField { None, Frames, Interval, ListTimes };

// A digits-only count field: its value, or nullopt unless it is 0..65535.
std::optional<uint32_t> ParseCount(std::string_view text);
// The same without the range: what the digits say (empty 0; saturates).
uint32_t ParseCountUnchecked(std::string_view text);
// The first count field the user can see (frames, interval, list times)
// outside 0..65535, or None.
TxCountField FirstBadCount(const tTxEntryTexts& t);

enum class TxParseKind {
    Send,  // send now and add: data from the first Dlc*3-1 characters
    Save,  // settings record: data from the first 23 characters
};

// Parses the entry fields into a record (Elapsed, SentCount, CurId, CurData
// 0). The interval is taken as typed (also 0); the caller asks for the
// interval box before (NeedsIntervalFix). Counts outside 0..65535 are taken
// as their digits say (the caller refuses them before with FirstBadCount,
// except when storing).
t_TxDataInfo ParseTxEntry(const tTxEntryTexts& t, TxParseKind kind);

// True when the interval field reads 0 (the box "时间间隔不能小于1毫秒！"
// is due and the field becomes 1).
bool NeedsIntervalFix(const tTxEntryTexts& t);

// The settings record of the entry fields (data from the first 23
// characters, interval as typed, list times from 1012).
tTxSettingsRecord SettingsFromEntry(const tTxEntryTexts& t);
// The entry fields a stored settings record gives (type and format above 1
// become 0, identifier masked by the type, length above 8 becomes 8,
// increments above 1 taken as signed become 0, name "None"). The selections
// not covered by the record keep the values of `current`.
tTxEntryTexts EntryFromSettings(const tTxSettingsRecord& rec, const tTxEntryTexts& current);

// ---- Row texts ----------------------------------------------------------------

inline constexpr int kSendListColumns = 11;
// Texts of columns 1 to 10 of a list row (column 0 is the row's index).
using tTxRowTexts = std::array<std::string, kSendListColumns - 1>;

// A row added from the entry fields: identifier, combo and length texts as
// typed, the data text cut to the parsed length.
tTxRowTexts AddedRowTexts(const tTxEntryTexts& t, const t_TxDataInfo& rec);
// A row loaded from a file: identifier masked and length limited in the
// texts only.
tTxRowTexts LoadedRowTexts(const t_TxDataInfo& rec, const std::string& name);
