/*
 * Converts one send description between its packed stored records, the hex text that send-list
 * files carry, the entry-field texts of the send dialog and the texts of a list row. WriteStored
 * and ReadStored hold the single field order, and both the 40-byte row and the 48-byte settings
 * record are built on it. ParseTxEntry and SettingsFromEntry turn typed texts into a record.
 * EntryFromSettings, AddedRowTexts and LoadedRowTexts turn a record back into texts.
 */
#include "txdatainfo.h"

#include <cstdio>

#include "bustables.h"
#include "gbktext.h"
#include "hexscan.h"
#include "morvateltexts.h"
#include "recordcodec.h"

// Adds 1 with carry, starting at byte 0, and stops at the first byte that does not wrap to 0. For
// example, {FF, 01, ...} becomes {00, 02, ...}. When all eight bytes wrap, the loop ends with
// every byte 0.
void IncrementData(std::array<uint8_t, 8>& data)
{
    for (uint8_t& b : data) {
        if (++b != 0)
            return;
    }
}

namespace {

// Layout is Id 4, Dlc 1, zero 3, Data 8, Type 1, Format 1, zero 2, then five 4-byte counts, giving
// 40 bytes in all. CurId, CurData, Elapsed and SentCount are not written. ReadStored must follow
// exactly this order.
void WriteStored(ByteWriter& w, const t_TxDataInfo& r)
{
    w.U32(r.Id).U8(r.Dlc).Zero(3).Bytes(r.Data);
    w.U8(r.Type).U8(r.Format).Zero(2);
    w.U32(r.Frames).U32(r.Times).U32(r.Interval).U32(r.IdInc).U32(r.DataInc);
}

// Mirrors WriteStored and skips the reserved bytes. Fields that are not stored keep their defaults
// of 0.
t_TxDataInfo ReadStored(ByteReader& r)
{
    t_TxDataInfo t;
    t.Id = r.U32();
    t.Dlc = r.U8();
    r.Skip(3);
    r.Bytes(t.Data);
    t.Type = r.U8();
    t.Format = r.U8();
    r.Skip(2);
    t.Frames = r.U32();
    t.Times = r.U32();
    t.Interval = r.U32();
    t.IdInc = r.U32();
    t.DataInc = r.U32();
    return t;
}

// Output longer than 15 characters is cut by snprintf. Every format used here stays below that:
// "0x%08X" gives 10 characters and "%u" at most 10 digits.
std::string Format(const char* fmt, unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// "%d" of a stored 32-bit count, as the Windows version shows it.
std::string Signed(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }

// The data bytes of a data text: from position 0 in steps of 3, each piece
// of two characters scanned as hexadecimal, at most 8 bytes.
std::array<uint8_t, 8> DataBytes(std::string_view text)
{
    // Bytes that the text does not reach stay 0. For example, "11 22" gives the pieces "11" and
    // "22" at positions 0 and 3, then six zero bytes.
    std::array<uint8_t, 8> out{};
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size() && n < out.size(); pos += 3)
        out[n++] = static_cast<uint8_t>(ScanHex(text.substr(pos, 2)) & 0xFF);
    return out;
}

}  // namespace

tTxStoredBytes PackTxRecord(const t_TxDataInfo& row)
{
    tTxStoredBytes out{};
    ByteWriter w(out);
    WriteStored(w, row);
    return out;
}

t_TxDataInfo UnpackTxRecord(const tTxStoredBytes& bytes)
{
    ByteReader r(bytes);
    return ReadStored(r);
}

// The stored row fills bytes 0 to 39, ListTimes goes at 40, and four zero bytes complete the 48.
tTxSettingsBytes PackTxSettings(const tTxSettingsRecord& rec)
{
    tTxSettingsBytes out{};
    ByteWriter w(out);
    WriteStored(w, rec.Entry);
    w.U32(rec.ListTimes).Zero(4);
    return out;
}

tTxSettingsRecord UnpackTxSettings(const tTxSettingsBytes& bytes)
{
    ByteReader r(bytes);
    tTxSettingsRecord rec;
    rec.Entry = ReadStored(r);
    // The last four bytes are not read.
    rec.ListTimes = r.U32();
    return rec;
}

std::string BytesToHexText(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Each byte becomes its high nibble digit, then its low one: 0x3A gives "3A".
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string HexTextToBytes(std::string_view text)
{
    std::string out;
    // (n+1)/2 also covers an odd length, whose last piece is a single character.
    out.reserve((text.size() + 1) / 2);
    for (std::size_t pos = 0; pos < text.size(); pos += 2)
        out.push_back(static_cast<char>(ScanHex(text.substr(pos, 2)) & 0xFF));
    return out;
}

tTxStoredBytes StoredRecordFromHexText(std::string_view text)
{
    tTxStoredBytes out{};
    // The text is cut to 80 characters so that at most 40 bytes come out. Ten characters, for
    // example, fill bytes 0 to 4 and the rest stay 0.
    const std::string bytes = HexTextToBytes(text.substr(0, std::min(text.size(), 2 * out.size())));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<uint8_t>(bytes[i]);
    return out;
}

std::string NameToHexText(std::string_view utf8) { return BytesToHexText(Utf8ToGbk(utf8)); }

std::string NameFromHexText(std::string_view text)
{
    std::string gbk = HexTextToBytes(text);
    // Everything from the first 00 byte on is dropped before the GBK conversion.
    if (const auto nul = gbk.find('\0'); nul != std::string::npos)
        gbk.resize(nul);
    return GbkToUtf8(gbk);
}

// ---- Entry fields -------------------------------------------------------------

uint32_t ParseCountUnchecked(std::string_view text)
{
    // The 64-bit accumulator lets the check after each digit catch a value past UINT32_MAX before
    // it can overflow. Parsing stops at the first non-digit, so "12a3" gives 12.
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

std::optional<uint32_t> ParseCount(std::string_view text)
{
    // At most five characters are allowed before the range check. "65536" passes this test and is
    // then refused by the range; "007" gives 7.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    const uint32_t v = ParseCountUnchecked(text);
    if (v > 65535)
        return std::nullopt;
    return v;
}

TxCountField FirstBadCount(const tTxEntryTexts& t)
{
    // The hidden times field is carried only: the user could not correct it.
    if (!ParseCount(t.framesText)) return TxCountField::Frames;
    if (!ParseCount(t.intervalText)) return TxCountField::Interval;
    if (!ParseCount(t.listTimesText)) return TxCountField::ListTimes;
    return TxCountField::None;
}

// The unchecked parse also reads empty text, or text that starts with a non-digit such as "x5", as
// 0.
bool NeedsIntervalFix(const tTxEntryTexts& t) { return ParseCountUnchecked(t.intervalText) == 0; }

t_TxDataInfo ParseTxEntry(const tTxEntryTexts& t, TxParseKind kind)
{
    t_TxDataInfo r;
    // Any selection other than 1 becomes 0. The identifier is then masked with this sanitised
    // type.
    r.Type = t.typeSel == 1 ? 1 : 0;
    r.Format = t.formatSel == 1 ? 1 : 0;
    r.Id = ScanHex(t.idText) & IdMaskOf(r.Type);
    // Only the low nibble of the length is kept, then it is capped at 8: "1F" gives 0xF, which
    // becomes 8.
    const uint32_t dlc = ScanHex(t.dlcText) & 0x0F;
    r.Dlc = static_cast<uint8_t>(dlc > 8 ? 8 : dlc);
    // Length 0 takes no character at all (not 0*3-1 of them).
    const std::size_t take = kind == TxParseKind::Save ? 23 : (r.Dlc == 0 ? 0 : r.Dlc * 3u - 1u);
    const std::string_view data = t.dataText;
    // A send with Dlc 3 takes 3*3-1 = 8 characters, "11 22 33". A save takes 23 characters, which
    // cover all eight "XX " pieces without the final space.
    r.Data = DataBytes(data.substr(0, std::min(take, data.size())));
    r.Frames = ParseCountUnchecked(t.framesText);
    r.Times = ParseCountUnchecked(t.timesText);
    r.Interval = ParseCountUnchecked(t.intervalText);
    r.IdInc = t.idInc ? 1 : 0;
    r.DataInc = t.dataInc ? 1 : 0;
    return r;
}

tTxSettingsRecord SettingsFromEntry(const tTxEntryTexts& t)
{
    tTxSettingsRecord rec;
    // The save kind keeps all eight typed data bytes, whatever the length.
    rec.Entry = ParseTxEntry(t, TxParseKind::Save);
    rec.ListTimes = ParseCountUnchecked(t.listTimesText);
    return rec;
}

tTxEntryTexts EntryFromSettings(const tTxSettingsRecord& rec, const tTxEntryTexts& current)
{
    tTxEntryTexts t = current;
    const t_TxDataInfo& e = rec.Entry;
    const uint8_t type = e.Type > 1 ? 0 : e.Type;
    t.typeSel = type;
    t.formatSel = e.Format > 1 ? 0 : e.Format;
    // A type above 1 was turned into 0 above, so it masks the identifier to 11 bits.
    t.idText = Format("%08X", e.Id & IdMaskOf(type));
    t.dlcText = Format("%X", e.Dlc > 8 ? 8u : e.Dlc);
    t.dataText.clear();
    // All eight bytes are written whatever the length, each followed by a space, giving "11 22 ...
    // 88 " (24 characters).
    for (uint8_t b : e.Data)
        t.dataText += Format("%02X ", b);
    t.framesText = Format("%u", e.Frames);
    t.timesText = Format("%u", e.Times);
    t.listTimesText = Format("%u", rec.ListTimes);
    t.intervalText = Format("%u", e.Interval);
    // Above 1 as a signed number: 0; a negative value stays and ticks the box.
    t.idInc = static_cast<int32_t>(e.IdInc) > 1 ? false : e.IdInc != 0;
    t.dataInc = static_cast<int32_t>(e.DataInc) > 1 ? false : e.DataInc != 0;
    t.name = morvatel::text::kSendNoName;
    return t;
}

// ---- Row texts -------------------------------------------------------------------

tTxRowTexts AddedRowTexts(const tTxEntryTexts& t, const t_TxDataInfo& rec)
{
    // This is the same cut as in the send parse, so the row shows exactly the parsed bytes: Dlc 2
    // shows "11 22".
    const std::size_t take = rec.Dlc == 0 ? 0 : rec.Dlc * 3u - 1u;
    // Frames and interval are shown signed, so a count of 2^31 or more appears negative.
    return {
        t.name,
        "0x" + t.idText,
        FrameTypeNames[rec.Type != 0 ? 1 : 0],
        FrameFormatNames[rec.Format != 0 ? 1 : 0],
        t.dlcText,
        t.dataText.substr(0, std::min(take, t.dataText.size())),
        Signed(rec.Frames),
        Signed(rec.Interval),
        t.idInc ? morvatel::text::kSendYes : morvatel::text::kSendNo,
        t.dataInc ? morvatel::text::kSendYes : morvatel::text::kSendNo,
    };
}

tTxRowTexts LoadedRowTexts(const t_TxDataInfo& rec, const std::string& name)
{
    // A length above 8 is shown and used as 8. Unlike AddedRowTexts, the data text keeps a
    // trailing space.
    const int n = rec.Dlc > 8 ? 8 : rec.Dlc;
    std::string data;
    for (int i = 0; i < n; ++i)
        data += Format("%02X ", rec.Data[static_cast<std::size_t>(i)]);
    return {
        name,
        Format("0x%08X", rec.Id & IdMaskOf(rec.Type)),
        FrameTypeNames[rec.Type != 0 ? 1 : 0],
        FrameFormatNames[rec.Format != 0 ? 1 : 0],
        std::to_string(n),
        data,
        Signed(rec.Frames),
        Signed(rec.Interval),
        rec.IdInc != 0 ? morvatel::text::kSendYes : morvatel::text::kSendNo,
        rec.DataInc != 0 ? morvatel::text::kSendYes : morvatel::text::kSendNo,
    };
}
