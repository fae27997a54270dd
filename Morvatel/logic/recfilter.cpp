/*
 * Converts the fourteen receive-filter bank records between their 448-byte stored form, the
 * clamped records and the grid's per-bank views. CRecFilterLogic keeps both records_ and views_.
 * Loading goes file, then DecodeRecFilters and the clamps, then records_, then ViewOfRecord, then
 * views_. The window edits views_ through SetView and OnScaleChanged. Apply converts one view with
 * RecordToApply and sends it, and SaveFilterSettings converts all views with RecordToStore and
 * writes them. records_ is assigned only by the constructor and LoadFilterSettings, so applying or
 * storing never changes it.
 */
#include "recfilter.h"

#include <cerrno>
#include <cstdio>
#include <span>
#include <utility>

#include "hexscan.h"
#include "morvateltexts.h"
#include "recordcodec.h"
#include "settingsstore.h"

namespace morvatel {

namespace {

// Eight digits print the whole value. Any other count masks it to the low 16 bits first, so
// 0x12345678 with 4 gives "5678" and the text never exceeds the buffer.
std::string HexText(uint32_t v, int digits)
{
    char buf[16];
    if (digits == 8)
        std::snprintf(buf, sizeof buf, "%08X", v);
    else
        std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
    return buf;
}

// An option item's data value as a flag: 1 -> 0, 2 -> 1, anything else 0.
uint8_t OptionFlag(int dataValue) { return dataValue == 1 || dataValue == 2 ? static_cast<uint8_t>(dataValue - 1) : 0; }

// A selected position as a record byte. The grid always has a selection;
// should none be there, the field reads as the first choice.
uint8_t Position(int pos) { return pos < 0 ? 0 : static_cast<uint8_t>(pos); }

// Any byte above 1 becomes 0, so a stored 2 reads as 0.
void ClampFlag(uint8_t& v)
{
    if (v > 1)
        v = 0;
}

// Fills every field that apply and store share. Type1, Format1, Type2 and Format2 stay at their
// defaults for the caller to set, because the two paths treat them differently.
tRecFilterCfg CommonRecord(const tRecFilterBankView& v, int bank)
{
    tRecFilterCfg r;
    r.TypeFlag1 = OptionFlag(v.typeFlag1);
    r.FormatFlag1 = OptionFlag(v.formatFlag1);
    r.TypeFlag2 = OptionFlag(v.typeFlag2);
    r.FormatFlag2 = OptionFlag(v.formatFlag2);
    r.Bank = static_cast<uint8_t>(bank);
    r.FilterMode = Position(v.filterMode);
    r.Scale = Position(v.scale);
    r.ID1 = ScanHex(v.id1);
    r.Mask1 = ScanHex(v.mask1);
    r.ID2 = ScanHex(v.id2);
    r.Mask2 = ScanHex(v.mask2);
    r.FIFO = Position(v.fifo);
    r.Enable = OptionFlag(v.enable);
    return r;
}

}  // namespace

// Scale 1 selects the 32-bit scale; all other fields keep the record type's defaults.
tRecFilterCfg DefaultRecFilterCfg(int bank)
{
    tRecFilterCfg cfg;
    cfg.Bank = static_cast<uint8_t>(bank);
    cfg.Scale = 1;
    return cfg;
}

tRecFilterSet DefaultRecFilters()
{
    tRecFilterSet set;
    for (int n = 0; n < kFilterBankCount; ++n)
        set[static_cast<std::size_t>(n)] = DefaultRecFilterCfg(n);
    return set;
}

// Each record takes 32 bytes: 11 bytes plus one zero pad, four 4-byte values, then two bytes and
// two zero pads. Fourteen records fill the 448-byte array exactly.
std::array<uint8_t, kRecFilterFileSize> EncodeRecFilters(const tRecFilterSet& set)
{
    std::array<uint8_t, kRecFilterFileSize> bytes{};
    ByteWriter w(bytes);
    for (const tRecFilterCfg& c : set) {
        w.U8(c.TypeFlag1).U8(c.FormatFlag1).U8(c.TypeFlag2).U8(c.FormatFlag2);
        w.U8(c.Type1).U8(c.Format1).U8(c.Type2).U8(c.Format2);
        w.U8(c.Bank).U8(c.FilterMode).U8(c.Scale).Zero(1);
        w.U32(c.ID1).U32(c.Mask1).U32(c.ID2).U32(c.Mask2);
        w.U8(c.FIFO).U8(c.Enable).Zero(2);
    }
    return bytes;
}

// Reads the fields in the same order as EncodeRecFilters. The pad bytes are skipped without being
// checked.
tRecFilterSet DecodeRecFilters(const std::array<uint8_t, kRecFilterFileSize>& bytes)
{
    tRecFilterSet set;
    ByteReader r(bytes);
    for (tRecFilterCfg& c : set) {
        c.TypeFlag1 = r.U8();
        c.FormatFlag1 = r.U8();
        c.TypeFlag2 = r.U8();
        c.FormatFlag2 = r.U8();
        c.Type1 = r.U8();
        c.Format1 = r.U8();
        c.Type2 = r.U8();
        c.Format2 = r.U8();
        c.Bank = r.U8();
        c.FilterMode = r.U8();
        c.Scale = r.U8();
        r.Skip(1);
        c.ID1 = r.U32();
        c.Mask1 = r.U32();
        c.ID2 = r.U32();
        c.Mask2 = r.U32();
        c.FIFO = r.U8();
        c.Enable = r.U8();
        r.Skip(2);
    }
    return set;
}

// Scale is clamped to 1 rather than 0, unlike the other bytes, so a stored 7 becomes 1 while
// FilterMode 3 becomes 0. Bank is always overwritten with the index it is read as.
void ClampRecFilterCfg(tRecFilterCfg& c, int bank)
{
    for (uint8_t* f : {&c.TypeFlag1, &c.FormatFlag1, &c.TypeFlag2, &c.FormatFlag2, &c.Type1, &c.Format1, &c.Type2,
                       &c.Format2, &c.FilterMode, &c.FIFO, &c.Enable})
        ClampFlag(*f);
    if (c.Scale > 1)
        c.Scale = 1;
    c.Bank = static_cast<uint8_t>(bank);
}

bool ReadRecFilterFile(const std::string& path, tRecFilterSet& out)
{
    std::array<uint8_t, kRecFilterFileSize> bytes{};
    // A failed read leaves `out` as the defaults, so callers always get fourteen usable records.
    if (!ReadProfileRecord(path, kRecFilterSection, kRecFilterKey, bytes)) {
        out = DefaultRecFilters();
        return false;
    }
    out = DecodeRecFilters(bytes);
    // Clamping by position makes every Bank byte equal its index, whatever the file held.
    for (int n = 0; n < kFilterBankCount; ++n)
        ClampRecFilterCfg(out[static_cast<std::size_t>(n)], n);
    return true;
}

bool WriteRecFilterFile(const std::string& path, const tRecFilterSet& set)
{
    const auto bytes = EncodeRecFilters(set);
    return WriteProfileRecord(path, kRecFilterSection, kRecFilterKey, bytes);
}

// Option flags go from 0 and 1 to data values 1 and 2. Scale must be set before Group1Digits is
// called, because the group-1 width depends on it. For example, scale 0 with ID1 0x1ABCD shows
// "ABCD".
tRecFilterBankView ViewOfRecord(const tRecFilterCfg& c)
{
    tRecFilterBankView v;
    v.enable = c.Enable + 1;
    v.typeFlag1 = c.TypeFlag1 + 1;
    v.formatFlag1 = c.FormatFlag1 + 1;
    v.typeFlag2 = c.TypeFlag2 + 1;
    v.formatFlag2 = c.FormatFlag2 + 1;
    v.filterMode = c.FilterMode;
    v.scale = c.Scale;
    v.fifo = c.FIFO;
    v.type1 = c.Type1;
    v.format1 = c.Format1;
    v.type2 = c.Type2;
    v.format2 = c.Format2;
    v.id2 = HexText(c.ID2, 4);
    v.mask2 = HexText(c.Mask2, 4);
    const int digits = v.Group1Digits();
    v.id1 = HexText(c.ID1, digits);
    v.mask1 = HexText(c.Mask1, digits);
    return v;
}

tRecFilterCfg RecordToApply(const tRecFilterBankView& v, int bank)
{
    tRecFilterCfg r = CommonRecord(v, bank);
    // Only the lowest bit survives, so position 3 sends 1 and position 2 sends 0.
    r.Type1 = Position(v.type1) & 1;
    r.Format1 = Position(v.format1) & 1;
    r.Type2 = Position(v.type2) & 1;
    r.Format2 = Position(v.format2) & 1;
    return r;
}

tRecFilterCfg RecordToStore(const tRecFilterBankView& v, int bank)
{
    tRecFilterCfg r = CommonRecord(v, bank);
    r.Type1 = Position(v.type1);
    r.Format1 = Position(v.format1);
    r.Type2 = Position(v.type2);
    r.Format2 = Position(v.format2);
    return r;
}

// Moving to 32-bit turns "1A2B" into "00001A2B", and a text of any other length stays as it is.
// Moving to 16-bit turns "00001A2B" back into "1A2B". Any other position only records the scale.
void SwitchScale(tRecFilterBankView& v, int position)
{
    v.scale = position;
    for (std::string* text : {&v.id1, &v.mask1}) {
        if (position == 1) {
            if (text->size() == 4)
                text->insert(0, "0000");
        } else if (position == 0) {
            if (text->size() > 4)
                text->erase(0, text->size() - 4);
        }
    }
}

// Views are built from the defaults so that View returns sensible data before any load.
CRecFilterLogic::CRecFilterLogic(IDeviceCalls& dev, IRecFilterHost& host, std::string iniPath)
    : dev_(dev), host_(host), iniPath_(std::move(iniPath)), records_(DefaultRecFilters())
{
    for (int n = 0; n < kFilterBankCount; ++n)
        views_[static_cast<std::size_t>(n)] = ViewOfRecord(records_[static_cast<std::size_t>(n)]);
}

bool CRecFilterLogic::LoadFilterSettings()
{
    // The views are rebuilt even when the read fails, so the grid then shows the defaults.
    const bool read = ReadRecFilterFile(iniPath_, records_);
    for (int n = 0; n < kFilterBankCount; ++n)
        views_[static_cast<std::size_t>(n)] = ViewOfRecord(records_[static_cast<std::size_t>(n)]);
    return read;
}

const tRecFilterBankView& CRecFilterLogic::View(int bank) const
{
    // A bank outside 0..13 reads bank 0's view instead of indexing out of range.
    return views_[static_cast<std::size_t>(ValidBank(bank) ? bank : 0)];
}

void CRecFilterLogic::SetView(int bank, const tRecFilterBankView& view)
{
    if (ValidBank(bank))
        views_[static_cast<std::size_t>(bank)] = view;
}

void CRecFilterLogic::OnScaleChanged(int bank, int position)
{
    if (ValidBank(bank))
        SwitchScale(views_[static_cast<std::size_t>(bank)], position);
}

int CRecFilterLogic::Apply(int bank)
{
    if (!ValidBank(bank))
        return 0;
    const tRecFilterCfg rec = RecordToApply(views_[static_cast<std::size_t>(bank)], bank);
    // The bank is sent without touching records_ or unsaved_.
    const int result = dev_.SetFilter(MakeCanFilter(rec, static_cast<uint8_t>(bank)));
    host_.ShowMessage(result >= 1 ? text::kSetOk : text::kSetFailed);
    return result;
}

bool CRecFilterLogic::SaveFilterSettings(tStoreFailures* failed)
{
    // Before the grid exists nothing is written, and unsaved_ keeps its value.
    if (!gridBuilt_)
        return false;
    tRecFilterSet set;
    for (int n = 0; n < kFilterBankCount; ++n)
        set[static_cast<std::size_t>(n)] = RecordToStore(views_[static_cast<std::size_t>(n)], n);
    // errno is cleared before the write, so any value it holds afterwards was set during the
    // write.
    errno = 0;
    const bool written = WriteRecFilterFile(iniPath_, set);
    if (!written && failed)
        AddStoreFailure(*failed, StoreFailureNow(iniPath_, text::kSettingsSaveFailed));
    // A failure marks the banks unsaved and a success clears the mark.
    unsaved_ = !written;
    return written;
}

}  // namespace morvatel
