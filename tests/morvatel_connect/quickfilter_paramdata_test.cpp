/*
 * Checks two pieces of connection setup. The first is the filter that BuildQuickFilter builds from
 * the ribbon's quick-filter flag, ID text and frame type. The second is the 20-byte parameter
 * record, with its hex profile value, sum byte and load-time clamping. The record tests work on a
 * real ini file in a scratch application folder. ReadParamDataFile is expected to fall back to
 * DefaultParamData when the file is missing or its sum does not match.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "paramdata.h"
#include "quickfilter.h"
#include "settingsstore.h"
#include "testsupport.h"

namespace {

// One quick-filter input and the two 32-bit words expected in FR1 and FR2; the other filter fields
// are checked against fixed values.
struct QuickFilterCase {
    bool on;
    const char* idText;
    int type;
    uint32_t fr1;
    uint32_t fr2;
};

TEST(QuickFilter, ImagesForCheckFlagIdentifierAndType)
{
    // Worked: standard 0x123 shifted left 21 is 0x24600000, and its mask is 0xFFE00000 plus 6.
    // Extended 0x123 shifted left 3 is 0x918, plus 4 gives 0x91C, with a mask of all bits but bit
    // 0. An all-zero ID or a cleared flag gives two zero words.
    const QuickFilterCase cases[] = {
        {true, "00000123", 0, 0x24600000u, 0xFFE00006u},
        {true, "00000123", 1, 0x0000091Cu, 0xFFFFFFFEu},
        {true, "00000000", 0, 0, 0},
        {true, "00000000", 1, 0, 0},
        {false, "00000123", 0, 0, 0},
        {false, "00000123", 1, 0, 0},
        // Bits above the 11 standard or 29 extended bits fall off the shift.
        {true, "00000FFF", 0, 0xFFE00000u, 0xFFE00006u},
        {true, "FFFFFFFF", 1, 0xFFFFFFFCu, 0xFFFFFFFEu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.idText) + " type " + std::to_string(c.type) + (c.on ? " on" : " off"));
        const tCanFilter f = BuildQuickFilter(c.on, c.idText, c.type);
        EXPECT_EQ(f.FR1, c.fr1);
        EXPECT_EQ(f.FR2, c.fr2);
        EXPECT_EQ(f.Bank, 0);
        EXPECT_EQ(f.FilterMode, 0);
        EXPECT_EQ(f.Scale, 1);
        EXPECT_EQ(f.FIFO, 0);
        EXPECT_EQ(f.Enable, 1);
    }
}

TEST(ParamData, DefaultRecordHasTheStoredDefaultValue)
{
    // The 42 hex digits are the 20 record bytes plus one sum byte: the non-zero default bytes 1,
    // 1, 0x2C, 3, 2 and 7 add up to 58, the trailing 3A.
    EXPECT_EQ(EncodeProfileRecordValue(EncodeParamData(DefaultParamData())),
              "00000100000000000000000001002C00000302073A");
}

TEST(ParamData, FieldsSitAtTheirOffsetsLittleEndian)
{
    tParamData r;
    r.Bank = 1;
    r.FilterMode = 1;
    r.Scale = 0;
    r.FilterId = 0x11223344;
    r.FilterMask = 0xA1B2C3D4;
    r.FIFO = 0;
    r.WorkMode = 2;
    r.BRP = 0x0123;
    r.SJW = 3;
    r.TS1 = 15;
    r.TS2 = 7;
    r.BaudIndex = 16;
    const auto b = EncodeParamData(r);
    // Byte layout: Bank, FilterMode, Scale, one zero byte, FilterId and FilterMask little-endian,
    // FIFO, WorkMode, BRP little-endian, SJW, TS1, TS2, BaudIndex.
    const std::array<uint8_t, 20> want{1, 1, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xD4, 0xC3,
                                       0xB2, 0xA1, 0, 2, 0x23, 0x01, 3, 15, 7, 16};
    EXPECT_EQ(b, want);
    EXPECT_EQ(DecodeParamData(b), r);
}

TEST(ParamData, MissingOrDamagedKeyGivesDefault)
{
    TempAppDir app;
    EXPECT_EQ(ReadParamDataFile(app.Ini()), DefaultParamData());  // no file

    // Only the sum byte differs from the default value (3B instead of 3A), and that alone makes
    // the whole record fall back to the default.
    std::ofstream(app.Ini()) << "[ParamData]\r\nCANParamData=00000100000000000000000001002C00000302073B\r\n";
    EXPECT_EQ(ReadParamDataFile(app.Ini()), DefaultParamData());  // wrong sum
}

TEST(ParamData, LoadClampsEveryEnumeratedField)
{
    TempAppDir app;
    struct Case {
        const char* what;
        std::function<void(tParamData&)> set;
        std::function<void(tParamData&)> expect;
    };
    // Each case stores one out-of-range field and expects only that field replaced. For example,
    // BRP 0x1234 keeps its low ten bits, 0x234. BaudIndex 17 takes the default 7, while 16 stays.
    const Case cases[] = {
        {"BaudIndex 17 -> 7", [](tParamData& r) { r.BaudIndex = 17; }, [](tParamData& r) { r.BaudIndex = 7; }},
        {"BaudIndex 16 kept", [](tParamData& r) { r.BaudIndex = 16; }, [](tParamData& r) { r.BaudIndex = 16; }},
        {"BRP 0x1234 -> 0x234", [](tParamData& r) { r.BRP = 0x1234; }, [](tParamData& r) { r.BRP = 0x234; }},
        {"TS2 8 -> 0", [](tParamData& r) { r.TS2 = 8; }, [](tParamData& r) { r.TS2 = 0; }},
        {"TS1 16 -> 0", [](tParamData& r) { r.TS1 = 16; }, [](tParamData& r) { r.TS1 = 0; }},
        {"SJW 4 -> 0", [](tParamData& r) { r.SJW = 4; }, [](tParamData& r) { r.SJW = 0; }},
        {"WorkMode 3 -> 0", [](tParamData& r) { r.WorkMode = 3; }, [](tParamData& r) { r.WorkMode = 0; }},
        {"FIFO 2 -> 1", [](tParamData& r) { r.FIFO = 2; }, [](tParamData& r) { r.FIFO = 1; }},
        {"Scale 5 -> 1", [](tParamData& r) { r.Scale = 5; }, [](tParamData& r) { r.Scale = 1; }},
        {"FilterMode 2 -> 0", [](tParamData& r) { r.FilterMode = 2; }, [](tParamData& r) { r.FilterMode = 0; }},
        {"Bank 14 -> 0", [](tParamData& r) { r.Bank = 14; }, [](tParamData& r) { r.Bank = 0; }},
        {"id and mask as stored", [](tParamData& r) { r.FilterId = r.FilterMask = 0xFFFFFFFF; },
         [](tParamData& r) { r.FilterId = r.FilterMask = 0xFFFFFFFF; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tParamData stored = DefaultParamData();
        stored.Bank = 5;  // a non-default value that must survive the other clamps
        c.set(stored);
        ASSERT_TRUE(WriteParamDataFile(app.Ini(), stored));
        tParamData want = DefaultParamData();
        want.Bank = 5;
        c.expect(want);
        EXPECT_EQ(ReadParamDataFile(app.Ini()), want);
    }
}

}  // namespace
