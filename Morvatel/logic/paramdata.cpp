/*
 * Builds, encodes, decodes, range-checks and stores the bit-timing parameter record.
 * EncodeParamData and DecodeParamData walk the same field order, with one pad byte after Scale, so
 * a record written and then read back comes out the same. ReadParamDataFile decodes and then
 * clamps. It falls back to the default record whenever the stored key cannot be read.
 */
#include "paramdata.h"

#include "bustables.h"
#include "recordcodec.h"
#include "settingsstore.h"

tParamData DefaultParamData()
{
    tParamData rec;
    // The timing fields are copied from entry 7 of BaudRateTable, so the default record matches
    // that table rather than the struct's member defaults.
    const tBaudTiming& t = BaudRateTable[7];
    rec.BaudIndex = 7;
    rec.BRP = t.BRP;
    rec.SJW = t.SJW;
    rec.TS1 = t.TS1;
    rec.TS2 = t.TS2;
    return rec;
}

std::array<uint8_t, kParamDataSize> EncodeParamData(const tParamData& rec)
{
    std::array<uint8_t, kParamDataSize> bytes{};
    ByteWriter w(bytes);
    // Layout: bytes 0..3 are Bank, FilterMode, Scale and a zero pad; 4..7 FilterId; 8..11
    // FilterMask; 12 FIFO, 13 WorkMode, 14..15 BRP; 16..19 SJW, TS1, TS2, BaudIndex. That is 20
    // bytes in all.
    w.U8(rec.Bank).U8(rec.FilterMode).U8(rec.Scale).Zero(1);
    w.U32(rec.FilterId).U32(rec.FilterMask);
    w.U8(rec.FIFO).U8(rec.WorkMode).U16(rec.BRP);
    w.U8(rec.SJW).U8(rec.TS1).U8(rec.TS2).U8(rec.BaudIndex);
    return bytes;
}

tParamData DecodeParamData(const std::array<uint8_t, kParamDataSize>& bytes)
{
    tParamData rec;
    ByteReader r(bytes);
    rec.Bank = r.U8();
    rec.FilterMode = r.U8();
    rec.Scale = r.U8();
    // The pad byte is skipped, whatever value it holds.
    r.Skip(1);
    rec.FilterId = r.U32();
    rec.FilterMask = r.U32();
    rec.FIFO = r.U8();
    rec.WorkMode = r.U8();
    rec.BRP = r.U16();
    rec.SJW = r.U8();
    rec.TS1 = r.U8();
    rec.TS2 = r.U8();
    rec.BaudIndex = r.U8();
    return rec;
}

void ClampParamData(tParamData& rec)
{
    // An out-of-range value is replaced by a fixed value, not clipped to the nearest bound: mostly
    // 0, but 1 for FIFO and Scale and 7 for BaudIndex.
    if (rec.BaudIndex > kCustomBaudIndex)
        rec.BaudIndex = 7;
    if (rec.WorkMode > 2)
        rec.WorkMode = 0;
    // BRP keeps only its low 10 bits instead of being reset, so 0x412 becomes 0x012.
    rec.BRP &= 0x3FF;
    if (rec.SJW > 3)
        rec.SJW = 0;
    if (rec.TS1 > 15)
        rec.TS1 = 0;
    if (rec.TS2 > 7)
        rec.TS2 = 0;
    if (rec.FIFO > 1)
        rec.FIFO = 1;
    if (rec.Scale > 1)
        rec.Scale = 1;
    if (rec.FilterMode > 1)
        rec.FilterMode = 0;
    if (rec.Bank > 13)
        rec.Bank = 0;
}

tParamData ReadParamDataFile(const std::string& path)
{
    std::array<uint8_t, kParamDataSize> bytes{};
    if (!ReadProfileRecord(path, kParamDataSection, kParamDataKey, bytes))
        return DefaultParamData();
    tParamData rec = DecodeParamData(bytes);
    ClampParamData(rec);
    return rec;
}

bool WriteParamDataFile(const std::string& path, const tParamData& rec)
{
    const auto bytes = EncodeParamData(rec);
    return WriteProfileRecord(path, kParamDataSection, kParamDataKey, bytes);
}
