/*
 * Turns the settings record into its fixed 20-byte layout and back, and reads or writes it through
 * the profile store. Encoding writes the reserved bytes as zero; decoding skips them and clamps
 * the enumerated fields, so a successful load hands the dialog only in-range indices.
 */
#include "appdata.h"

#include "apppaths.h"
#include "bustables.h"
#include "recordcodec.h"
#include "settingsstore.h"

std::array<uint8_t, kAppDataSize> EncodeAppData(const tAppData& rec)
{
    std::array<uint8_t, kAppDataSize> bytes{};
    ByteWriter w(bytes);
    // The writer calls chain in on-disk order; reordering them changes the file layout.
    w.U8(rec.WorkMode).U8(rec.BaudIndex).U8(rec.ResIndex).Zero(1);
    w.U32(rec.ID);
    w.U8(rec.Format).U8(rec.Type).U8(rec.DLC);
    w.Bytes(rec.Data);
    w.Zero(1);
    return bytes;
}

tAppData DecodeAppData(std::span<const uint8_t, kAppDataSize> bytes)
{
    ByteReader r(bytes);
    tAppData rec;
    rec.WorkMode = r.U8();
    rec.BaudIndex = r.U8();
    rec.ResIndex = r.U8();
    r.Skip(1);
    rec.ID = r.U32();
    rec.Format = r.U8();
    rec.Type = r.U8();
    rec.DLC = r.U8();
    r.Bytes(rec.Data);

    // Each fallback equals the tAppData default, so a clamped field reads as on a first start.
    if (rec.WorkMode >= kWorkModeCount)
        rec.WorkMode = 0;
    if (rec.BaudIndex >= kBaudRateCount)
        rec.BaudIndex = 7;
    if (rec.ResIndex >= kResistorCount)
        rec.ResIndex = 0;
    if (rec.Format >= kFrameFormatCount)
        rec.Format = 0;
    if (rec.Type >= kFrameTypeCount)
        rec.Type = 0;
    if (rec.DLC > 8)
        rec.DLC = 8;
    return rec;
}

std::string AppDataPath()
{
    return AppInfoFile(kAppDataFile);
}

bool LoadAppData(const std::string& path, tAppData& out)
{
    std::array<uint8_t, kAppDataSize> bytes{};
    if (!ReadProfileRecord(path, kAppDataSection, kAppDataKey, bytes))
        return false;
    out = DecodeAppData(bytes);
    return true;
}

bool SaveAppData(const std::string& path, const tAppData& rec)
{
    const auto bytes = EncodeAppData(rec);
    return WriteProfileRecord(path, kAppDataSection, kAppDataKey, bytes);
}
