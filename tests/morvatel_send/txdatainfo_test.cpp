// The send description: entry parse, stored records, hex texts, row texts.
#include <gtest/gtest.h>

#include "settingsstore.h"
#include "txdatainfo.h"

namespace {

// Shorthand for the upper-case hex text of raw bytes; the stored-record test feeds it the packed
// array viewed as chars.
std::string Hex(std::string_view bytes) { return BytesToHexText(bytes); }

TEST(TxRecordTest, SettingsRecordGoldenValue)
{
    tTxEntryTexts t;  // the construction values but the identifier
    t.idText = "00000123";
    // Only the identifier differs from a default entry, and the golden text is the whole encoded
    // settings record, so any change in field order, width or padding of the packed form shows up
    // here.
    const tTxSettingsRecord rec = SettingsFromEntry(t);
    EXPECT_EQ(EncodeProfileRecordValue(PackTxSettings(rec)),
              "230100000800000011223344556677880000000001000000010000001400000000000000000000000100000000000000A7");
    // Unpacking the packed record gives the same entry back, and a default entry's list-times
    // count is 1.
    EXPECT_EQ(UnpackTxSettings(PackTxSettings(rec)).Entry, rec.Entry);
    EXPECT_EQ(UnpackTxSettings(PackTxSettings(rec)).ListTimes, 1u);
}

TEST(TxRecordTest, StoredRecordFieldsAtTheirOffsetsAndRunningStateNotStored)
{
    t_TxDataInfo r;
    r.Id = 0x11223344;
    r.Dlc = 5;
    r.Data = {1, 2, 3, 4, 5, 6, 7, 8};
    r.Type = 1;
    r.Format = 1;
    r.Frames = 0xA0A0A0A0;
    r.Times = 7;
    r.Interval = 0x10000;
    r.IdInc = 5;
    r.DataInc = 1;
    // From here on the fields are running state, set to non-zero marks that must not appear in the
    // packed bytes.
    r.CurId = 0xDEAD;
    r.CurData.fill(0xEE);
    r.Elapsed = 30;
    r.SentCount = 9;
    const tTxStoredBytes b = PackTxRecord(r);
    const std::string text = Hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    // Traced: 44332211 is Id 0x11223344 little-endian. Then come Dlc as four bytes and the eight
    // data bytes. Type and Format take one byte each plus two zero bytes. Frames, Times and
    // Interval 0x10000 (written 00000100) follow, then IdInc and DataInc. That is 40 bytes in all,
    // with nothing from the running state.
    EXPECT_EQ(text, "4433221105000000010203040506070801010000A0A0A0A007000000000001000500000001000000");
    const t_TxDataInfo back = UnpackTxRecord(b);
    EXPECT_EQ(back.Id, r.Id);
    EXPECT_EQ(back.Frames, r.Frames);
    EXPECT_EQ(back.IdInc, 5u);
    // Running state comes back as zero whatever was set before packing.
    EXPECT_EQ(back.CurId, 0u);
    EXPECT_EQ(back.SentCount, 0u);
    EXPECT_EQ(back.Elapsed, 0u);
}

TEST(TxParseTest, IdentifierLengthAndDataCases)
{
    struct Case {
        int type;
        std::string id, dlc, data;
        TxParseKind kind;
        uint32_t wantId;
        uint8_t wantDlc;
        std::array<uint8_t, 8> wantData;
    };
    // Default data shared by most rows, so each row shows which of its bytes survive.
    const std::string def = "11 22 33 44 55 66 77 88";
    // Traced: a standard frame keeps the low 11 bits of the id, so 0x800 gives 0, 0xFFFFFFFF gives
    // 0x7FF and 0x7FF00000 gives 0; an extended frame keeps 29 bits. A length above 8 (9 or 1F)
    // becomes 8. Send keeps only the first Dlc data bytes and zeroes the rest, while Save keeps
    // all eight whatever the length. A data text shorter than the length fills only what it
    // covers, and the single digit 1 is the byte 1.
    const Case cases[] = {
        {1, "1FFFFFFF", "8", def, TxParseKind::Send, 0x1FFFFFFF, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {0, "00000800", "8", def, TxParseKind::Send, 0, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {0, "FFFFFFFF", "8", def, TxParseKind::Send, 0x7FF, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {1, "FFFFFFFF", "8", def, TxParseKind::Send, 0x1FFFFFFF, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {0, "7FF00000", "3", def, TxParseKind::Send, 0x000, 3, {0x11, 0x22, 0x33}},
        {0, "123", "0", def, TxParseKind::Send, 0x123, 0, {}},
        {0, "", "", def, TxParseKind::Send, 0, 0, {}},
        {0, "1", "9", def, TxParseKind::Send, 1, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {0, "1", "1F", def, TxParseKind::Send, 1, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {0, "1", "2", def, TxParseKind::Save, 1, 2, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {0, "1", "0", def, TxParseKind::Save, 1, 0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {0, "1", "8", "AB CD", TxParseKind::Send, 1, 8, {0xAB, 0xCD}},
        {0, "1", "2", "1", TxParseKind::Send, 1, 2, {0x01}},
    };
    for (const Case& c : cases) {
        tTxEntryTexts t;
        t.typeSel = c.type;
        t.idText = c.id;
        t.dlcText = c.dlc;
        t.dataText = c.data;
        const t_TxDataInfo r = ParseTxEntry(t, c.kind);
        SCOPED_TRACE(c.id + " / " + c.dlc + " / " + c.data);
        EXPECT_EQ(r.Id, c.wantId);
        EXPECT_EQ(r.Type, c.type);
        EXPECT_EQ(r.Dlc, c.wantDlc);
        EXPECT_EQ(r.Data, c.wantData);
        // Parsing never carries running state: the current id always starts at 0.
        EXPECT_EQ(r.CurId, 0u);
    }
}

TEST(TxParseTest, CountsAndIncrements)
{
    tTxEntryTexts t;
    // A frame count of 0 is accepted, and so is an interval of 65535.
    t.framesText = "0";
    t.intervalText = "65535";
    t.timesText = "3";
    t.idInc = true;
    const t_TxDataInfo r = ParseTxEntry(t, TxParseKind::Send);
    EXPECT_EQ(r.Frames, 0u);
    EXPECT_EQ(r.Interval, 65535u);
    EXPECT_EQ(r.Times, 3u);
    EXPECT_EQ(r.IdInc, 1u);
    EXPECT_EQ(r.DataInc, 0u);
    EXPECT_EQ(FirstBadCount(t), TxCountField::None);

    struct Bad {
        std::string frames, times, interval, list;
        TxCountField want;
    };
    // Each row has exactly one bad field: frames one past 65535, an empty interval next to times
    // of 99999, an interval too long for 32 bits, and a full-width digit in the list count, which
    // is not an ASCII digit.
    for (const Bad& b : {Bad{"65536", "1", "1", "1", TxCountField::Frames}, Bad{"1", "99999", "", "1", TxCountField::Interval},
                         Bad{"1", "1", "99999999999", "1", TxCountField::Interval},
                         Bad{"1", "1", "1", "１", TxCountField::ListTimes}}) {
        tTxEntryTexts u;
        u.framesText = b.frames;
        u.timesText = b.times;
        u.intervalText = b.interval;
        u.listTimesText = b.list;
        EXPECT_EQ(FirstBadCount(u), b.want);
    }
    // Stored as parsed: digits above the range stay, an overlong one saturates.
    EXPECT_EQ(ParseCountUnchecked("70000"), 70000u);
    EXPECT_EQ(ParseCountUnchecked("99999999999"), UINT32_MAX);
    tTxEntryTexts z;
    // A zero interval written with two digits is still flagged.
    z.intervalText = "00";
    EXPECT_TRUE(NeedsIntervalFix(z));
}

TEST(TxParseTest, SettingsGiveTheEntryFieldsWithTheirClamps)
{
    tTxSettingsRecord rec;
    rec.Entry.Id = 0xFFFFFFFF;
    rec.Entry.Type = 2;  // above 1: standard
    rec.Entry.Format = 7;
    rec.Entry.Dlc = 12;
    rec.Entry.Data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    rec.Entry.Frames = 70000;
    rec.Entry.Interval = 0;
    rec.Entry.IdInc = 5;           // above 1: 0
    rec.Entry.DataInc = 0xFFFFFFFF;  // -1 is not above 1: ticked
    rec.ListTimes = 4;
    tTxEntryTexts current;
    current.name = "old";
    const tTxEntryTexts t = EntryFromSettings(rec, current);
    EXPECT_EQ(t.typeSel, 0);
    EXPECT_EQ(t.formatSel, 0);
    // Type 2 is taken as standard, so the id is masked to 11 bits and written as eight upper-case
    // hex digits.
    EXPECT_EQ(t.idText, "000007FF");
    // A stored length of 12 shows as 8, while the frame count 70000 is shown as stored, with no
    // clamp.
    EXPECT_EQ(t.dlcText, "8");
    // Every data byte is followed by a space, the last one too.
    EXPECT_EQ(t.dataText, "11 22 33 44 55 66 77 88 ");
    EXPECT_EQ(t.framesText, "70000");
    EXPECT_EQ(t.intervalText, "0");
    EXPECT_EQ(t.listTimesText, "4");
    EXPECT_FALSE(t.idInc);
    EXPECT_TRUE(t.dataInc);
    // The name is not taken from the current texts.
    EXPECT_EQ(t.name, "None");

    rec.Entry.Type = 1;
    // An extended type keeps all 29 bits of the same id.
    EXPECT_EQ(EntryFromSettings(rec, current).idText, "1FFFFFFF");
}

TEST(TxHexTextTest, BytesNamesAndShortTexts)
{
    // An empty input gives an empty text.
    EXPECT_EQ(Hex("AB"), "4142");
    EXPECT_EQ(Hex(""), "");
    EXPECT_EQ(HexTextToBytes("4142"), "AB");
    EXPECT_EQ(HexTextToBytes("4a6"), std::string("J\x06", 2));  // lower case; a last piece of one digit
    // Names travel as GBK bytes written in hex, in both directions.
    EXPECT_EQ(NameToHexText("发送"), "B7A2CBCD");
    EXPECT_EQ(NameFromHexText("B7A2CBCD"), "发送");
    // The euro sign is the single GBK byte 80, and a character outside GBK becomes 3F, the
    // question mark.
    EXPECT_EQ(NameToHexText("a€😀"), "61803F");  // the emoji is not in GBK
    EXPECT_EQ(NameFromHexText("414200434400"), "AB");  // stops at the 00 byte
    // A record text: only the first 40 bytes; what it does not cover is 0.
    const tTxStoredBytes shortRec = StoredRecordFromHexText("23010000");
    // The four bytes fill the identifier little-endian, and every later field is zero.
    EXPECT_EQ(UnpackTxRecord(shortRec).Id, 0x123u);
    EXPECT_EQ(UnpackTxRecord(shortRec).Interval, 0u);
    std::string longText(80, '0');
    longText += "FFFF";
    // The first 80 digits are all zero and the trailing FFFF lies beyond the 40 bytes, so the
    // result equals a default record.
    EXPECT_EQ(StoredRecordFromHexText(longText), tTxStoredBytes{});
}

TEST(TxRowTextsTest, AddedAndLoadedRows)
{
    tTxEntryTexts t;
    t.idText = "FFFFFFFF";
    t.dlcText = "2";
    t.name = "n";
    t.idInc = true;
    const t_TxDataInfo rec = ParseTxEntry(t, TxParseKind::Send);
    // The added row shows the id as typed, with 0x in front and unmasked, and the data with no
    // trailing space. The loaded row shows the masked id and a space after every byte.
    const tTxRowTexts added = AddedRowTexts(t, rec);
    // The last two columns show the increment flags as yes or no: here the id increment is set and
    // the data one is not.
    EXPECT_EQ(added, (tTxRowTexts{"n", "0xFFFFFFFF", "标准帧", "数据帧", "2", "11 22", "1", "20", "是", "否"}));
    const tTxRowTexts loaded = LoadedRowTexts(rec, "n");
    EXPECT_EQ(loaded, (tTxRowTexts{"n", "0x000007FF", "标准帧", "数据帧", "2", "11 22 ", "1", "20", "是", "否"}));

    // Masking and limiting act on the texts only.
    t_TxDataInfo big;
    big.Id = 0xFFFFFFFF;
    big.Type = 1;
    big.Format = 1;
    // Loaded rows limit only the texts: length 12 shows as 8, and a frame count of 0xFFFFFFFF
    // shows as the signed -1.
    big.Dlc = 0x0C;
    big.Frames = 0xFFFFFFFF;
    big.Data = {1, 2, 3, 4, 5, 6, 7, 8};
    const tTxRowTexts l2 = LoadedRowTexts(big, "");
    EXPECT_EQ(l2[1], "0x1FFFFFFF");
    EXPECT_EQ(l2[2], "扩展帧");
    EXPECT_EQ(l2[3], "远程帧");
    EXPECT_EQ(l2[4], "8");
    EXPECT_EQ(l2[5], "01 02 03 04 05 06 07 08 ");
    EXPECT_EQ(l2[6], "-1");

    tTxEntryTexts zero;
    zero.dlcText = "0";
    // A zero length gives an empty data column.
    EXPECT_EQ(AddedRowTexts(zero, ParseTxEntry(zero, TxParseKind::Send))[5], "");
}

TEST(TxDataTest, IncrementCarriesAcrossBytes)
{
    std::array<uint8_t, 8> d{0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    // One is added at byte 0 and carries upward: FF FF 00 becomes 00 00 01.
    IncrementData(d);
    EXPECT_EQ(d, (std::array<uint8_t, 8>{0, 0, 1, 0, 0, 0, 0, 0}));
    d.fill(0xFF);
    // All bytes at FF wrap round to all zero.
    IncrementData(d);
    EXPECT_EQ(d, (std::array<uint8_t, 8>{}));
}

}  // namespace
