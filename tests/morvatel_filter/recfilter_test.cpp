// The receive filter dialog's logic: the bank records on file, what the grid
// shows for them, the scale switch, the button and the store.
#include <gtest/gtest.h>

#include <filesystem>

#include "recfilter.h"
#include "settingsstore.h"
#include "testsupport.h"
#include "../writefailure.h"

using namespace morvatel;

namespace {

// Keeps every text the logic asks the host to show, in order, so a test can compare the whole
// sequence, such as one success text followed by three failure texts.
class RecordingHost : public IRecFilterHost {
public:
    std::vector<std::string> messages;
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// Each test gets a fresh temporary folder, fake device and recording host, and the logic under
// test is built over that folder's settings file.
class RecFilterLogicTest : public ::testing::Test {
protected:
    TempAppDir dir;
    FakeDevice dev;
    RecordingHost host;
    // This member must stay declared after dir, dev and host, because members are initialised in
    // declaration order and the logic is built from all three.
    CRecFilterLogic logic{dev, host, dir.Ini()};

    // Reads the stored record directly from the settings file, without going through the logic. A
    // failed read counts as a non-fatal failure, and the zeroed array is still returned.
    std::array<uint8_t, kRecFilterFileSize> StoredBytes()
    {
        std::array<uint8_t, kRecFilterFileSize> bytes{};
        EXPECT_TRUE(ReadProfileRecord(dir.Ini(), kRecFilterSection, kRecFilterKey, bytes));
        return bytes;
    }
};

TEST_F(RecFilterLogicTest, WithoutAStoredKeyEveryBankShowsTheDefaults)
{
    // With no stored record the load reports false, yet every view still holds the defaults
    // checked below.
    EXPECT_FALSE(logic.LoadFilterSettings());
    for (int n = 0; n < kFilterBankCount; ++n) {
        SCOPED_TRACE(n);
        const tRecFilterBankView& v = logic.View(n);
        EXPECT_EQ(v.enable, 1);       // "禁用"
        EXPECT_EQ(v.filterMode, 0);   // "屏蔽模式"
        EXPECT_EQ(v.scale, 1);        // "32位"
        EXPECT_EQ(v.fifo, 0);         // "FIFO 0"
        EXPECT_EQ(v.type1, 0);        // "标准帧"
        EXPECT_EQ(v.format1, 0);      // "数据帧"
        EXPECT_EQ(v.id1, "00000000");
        EXPECT_EQ(v.mask1, "00000000");
        EXPECT_EQ(v.id2, "0000");
        EXPECT_EQ(v.typeFlag1, 1);    // "否"
        EXPECT_EQ(v.formatFlag1, 1);
        EXPECT_FALSE(v.Group2Expandable());
        // Each default record carries its own position as Bank.
        EXPECT_EQ(logic.Records()[static_cast<std::size_t>(n)].Bank, n);
    }
}

TEST_F(RecFilterLogicTest, TheDefaultsAreStoredAsDisabledMaskBanksOf32BitsOnFifo0)
{
    logic.LoadFilterSettings();
    logic.SetGridBuilt(true);
    ASSERT_TRUE(logic.SaveFilterSettings());
    const auto bytes = StoredBytes();
    for (int n = 0; n < kFilterBankCount; ++n) {
        // Records are checked at a 32-byte stride. In each record only the bytes at offsets 8 and
        // 10 may be non-zero, and every other byte must be 0.
        std::array<uint8_t, kRecFilterCfgSize> expected{};
        expected[8] = static_cast<uint8_t>(n);  // Bank
        expected[10] = 1;                        // Scale: 32-bit
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + n * 32)) << "bank " << n;
    }
}

TEST_F(RecFilterLogicTest, LoadClampsEachFieldAsItsTableSays)
{
    // Starting from the defaults means only banks 3 and 5 differ from what a fresh load gives.
    tRecFilterSet set = DefaultRecFilters();
    tRecFilterCfg& r = set[3];
    r.Scale = 5;
    r.FIFO = 2;
    r.Bank = 9;
    r.Type1 = 2;
    r.Format2 = 0xFF;
    r.TypeFlag1 = 3;
    r.FilterMode = 7;
    r.Enable = 2;
    r.ID1 = 0xFFFFFFFF;  // values are taken as stored
    r.Mask2 = 0x12345678;
    set[5].Scale = 0;
    set[5].Enable = 1;
    set[5].ID1 = 0xABCD1234;
    ASSERT_TRUE(WriteRecFilterFile(dir.Ini(), set));

    ASSERT_TRUE(logic.LoadFilterSettings());
    // Out-of-range choices come back as 0, except Scale 5, which comes back as 1. Bank 9 is
    // replaced by the record's own position, 3.
    const tRecFilterCfg& c = logic.Records()[3];
    EXPECT_EQ(c.Scale, 1);
    EXPECT_EQ(c.FIFO, 0);
    EXPECT_EQ(c.Bank, 3);
    EXPECT_EQ(c.Type1, 0);
    EXPECT_EQ(c.Format2, 0);
    EXPECT_EQ(c.TypeFlag1, 0);
    EXPECT_EQ(c.FilterMode, 0);
    EXPECT_EQ(c.Enable, 0);
    EXPECT_EQ(c.ID1, 0xFFFFFFFFu);
    EXPECT_EQ(logic.View(3).id1, "FFFFFFFF");
    EXPECT_EQ(logic.View(3).mask2, "5678");  // group 2 shows the low 16 bits

    // A 16-bit bank shows 4 digits of group 1 and may open group 2.
    const tRecFilterBankView& v5 = logic.View(5);
    EXPECT_EQ(v5.scale, 0);
    // The view's enable position is one above the stored value: Enable 1 shows as 2, and the
    // default 0 shows as 1.
    EXPECT_EQ(v5.enable, 2);
    EXPECT_EQ(v5.id1, "1234");
    EXPECT_TRUE(v5.Group2Expandable());
}

TEST_F(RecFilterLogicTest, ADamagedRecordGivesTheDefaults)
{
    tRecFilterSet set = DefaultRecFilters();
    set[0].Enable = 1;
    ASSERT_TRUE(WriteRecFilterFile(dir.Ini(), set));
    // A record of the wrong size replaces the valid set written just before. The load therefore
    // rejects the whole record and falls back to defaults, so bank 0's Enable of 1 is never seen.
    std::array<uint8_t, 447> shorter{};  // one byte short
    ASSERT_TRUE(WriteProfileRecord(dir.Ini(), kRecFilterSection, kRecFilterKey, shorter));
    EXPECT_FALSE(logic.LoadFilterSettings());
    EXPECT_EQ(logic.View(0).enable, 1);
}

TEST_F(RecFilterLogicTest, ScaleRoundTripKeepsTheGroup1Identifier)
{
    tRecFilterBankView v;
    v.id1 = "00000123";
    v.mask1 = "ABCD7FF0";
    v.id2 = "0456";
    // In 16-bit scale group 1 keeps only its low four digits: "00000123" becomes "0123" and
    // "ABCD7FF0" becomes "7FF0". The four-digit id2 is left alone.
    SwitchScale(v, 0);
    EXPECT_EQ(v.id1, "0123");
    EXPECT_EQ(v.mask1, "7FF0");
    EXPECT_EQ(v.id2, "0456");
    EXPECT_EQ(v.Group1Digits(), 4);
    EXPECT_TRUE(v.Group2Expandable());
    // Going back to 32 bits pads with leading zeros, so "7FF0" becomes "00007FF0" and the dropped
    // "ABCD" cannot come back.
    SwitchScale(v, 1);
    EXPECT_EQ(v.id1, "00000123");
    EXPECT_EQ(v.mask1, "00007FF0");  // the upper digits were given up in 16-bit scale
    EXPECT_EQ(v.Group1Digits(), 8);
    EXPECT_FALSE(v.Group2Expandable());
    SwitchScale(v, 1);  // chosen again: an 8-digit text stays
    EXPECT_EQ(v.id1, "00000123");
}

TEST_F(RecFilterLogicTest, ApplySendsTheBankAsTheGridShowsItAndStoresNothing)
{
    // The load only fills the records. Apply never writes the file, so it still does not exist
    // afterwards.
    logic.LoadFilterSettings();
    tRecFilterBankView v;
    v.enable = 2;
    v.filterMode = 1;
    v.scale = 0;
    v.fifo = 1;
    v.id1 = "0101";
    v.mask1 = "0103";
    v.id2 = "0102";
    v.mask2 = "0104";
    logic.SetView(4, v);
    // Apply passes back the fake device's result, 2 here, and the host shows the success text for
    // it.
    EXPECT_EQ(logic.Apply(4), 2);
    EXPECT_EQ(dev.log, (std::vector<std::string>{"filter"}));
    EXPECT_EQ(dev.lastFilter.Bank, 4);
    EXPECT_EQ(dev.lastFilter.FilterMode, 1);
    EXPECT_EQ(dev.lastFilter.Scale, 0);
    EXPECT_EQ(dev.lastFilter.FR1, 0x20402020u);
    EXPECT_EQ(dev.lastFilter.FR2, 0x20802060u);
    EXPECT_EQ(dev.lastFilter.FIFO, 1);
    EXPECT_EQ(dev.lastFilter.Enable, 1);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"设置成功!"}));
    EXPECT_FALSE(std::filesystem::exists(dir.Ini()));
    EXPECT_EQ(logic.Records()[4].Enable, 0);  // the loaded record is not the grid

    // Zero and negative results each count as a failure and show the failure text, adding one
    // device call and one message per pass.
    for (int result : {0, -1, -7}) {
        dev.filterResult = result;
        EXPECT_EQ(logic.Apply(4), result);
        EXPECT_EQ(host.messages.back(), "设置失败!");
    }
    // Bank 14 is out of range. Apply returns 0 without calling the device or the host, which
    // leaves four calls and four messages.
    EXPECT_EQ(logic.Apply(14), 0);  // no such bank: nothing sent, nothing shown
    EXPECT_EQ(dev.log.size(), 4u);
    EXPECT_EQ(host.messages.size(), 4u);
}

TEST_F(RecFilterLogicTest, ApplyAndStoreReadTheItemsTheirOwnWays)
{
    // RecordToApply and RecordToStore read the same out-of-range view differently.
    tRecFilterBankView v;
    v.enable = 0;       // no valid choice: 0
    v.typeFlag1 = 2;    // "是"
    v.formatFlag1 = 3;  // out of range: 0
    v.type1 = 3;        // a position beyond the two choices
    v.format2 = 2;
    v.id1 = "1FFFFFFF";
    // For sending, bad positions fall back: enable 0 gives 0, typeFlag1 2 gives 1, formatFlag1 3
    // gives 0, type1 3 gives 1 and format2 2 gives 0.
    const tRecFilterCfg a = RecordToApply(v, 7);
    EXPECT_EQ(a.Enable, 0);
    EXPECT_EQ(a.TypeFlag1, 1);
    EXPECT_EQ(a.FormatFlag1, 0);
    EXPECT_EQ(a.Type1, 1);
    EXPECT_EQ(a.Format2, 0);
    EXPECT_EQ(a.Bank, 7);
    EXPECT_EQ(a.ID1, 0x1FFFFFFFu);
    // For storing, type1 and format2 keep their raw positions 3 and 2, and the next load clamps
    // them. typeFlag1 2 still becomes 1 here.
    const tRecFilterCfg s = RecordToStore(v, 7);
    EXPECT_EQ(s.Type1, 3);  // the next load clamps it
    EXPECT_EQ(s.Format2, 2);
    EXPECT_EQ(s.TypeFlag1, 1);
}

TEST_F(RecFilterLogicTest, NothingIsStoredBeforeTheGridExistsAndEditsSurviveAReload)
{
    logic.LoadFilterSettings();
    // Until SetGridBuilt(true) is called, a save refuses and writes no file.
    EXPECT_FALSE(logic.SaveFilterSettings());
    EXPECT_FALSE(std::filesystem::exists(dir.Ini()));

    logic.SetGridBuilt(true);
    tRecFilterBankView v = logic.View(3);
    v.enable = 2;
    v.filterMode = 1;
    v.type1 = 1;
    v.id1 = "12345678";
    v.mask1 = "1ABCDEF0";
    logic.SetView(3, v);
    tRecFilterBankView w = logic.View(13);
    // Bank 13 is switched to 16-bit so that its group 2 fields are kept and can be compared after
    // the reload.
    SwitchScale(w, 0);
    w.id2 = "7FF0";
    w.typeFlag2 = 2;
    logic.SetView(13, w);
    ASSERT_TRUE(logic.SaveFilterSettings());

    // A second logic over the same file stands for a later session.
    CRecFilterLogic again(dev, host, dir.Ini());
    ASSERT_TRUE(again.LoadFilterSettings());
    EXPECT_EQ(again.View(3), v);
    EXPECT_EQ(again.View(13), w);
    EXPECT_EQ(again.View(0), logic.View(0));
}

TEST_F(RecFilterLogicTest, AStoreIntoAMissingFolderNamesTheFileToItsCaller)
{
    // With the AppInfo folder gone, the settings file's folder no longer exists, so the write
    // fails with ENOENT.
    std::filesystem::remove_all(dir.Dir() / "AppInfo");
    logic.SetGridBuilt(true);
    tStoreFailures failed;
    EXPECT_FALSE(logic.SaveFilterSettings(&failed));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].path, dir.Ini());
    EXPECT_EQ(failed[0].err, ENOENT);
    // Failures are handed back in the list. The host shows nothing.
    EXPECT_TRUE(host.messages.empty());  // the window tells
    // The save does not recreate the missing folder.
    EXPECT_FALSE(std::filesystem::exists(dir.Dir() / "AppInfo"));
}

TEST_F(RecFilterLogicTest, AfterAStoreThatFailedTheBanksAreKeptUntilAStoreSucceeds)
{
    logic.SetGridBuilt(true);
    logic.LoadFilterSettings();
    // A good file is stored first, so there is something the failed save must leave alone.
    ASSERT_TRUE(logic.SaveFilterSettings());
    tRecFilterSet stored{};
    ASSERT_TRUE(ReadRecFilterFile(dir.Ini(), stored));
    tRecFilterBankView v = logic.View(5);
    v.enable = 2;
    v.id1 = "12345678";
    logic.SetView(5, v);
    tStoreFailures failed;
    {
        // While this guard exists, files cannot grow. It ends at the closing brace, so the retry
        // below runs without it.
        writefailure::FilesCannotGrow full;
        ASSERT_TRUE(full.Active());
        EXPECT_FALSE(logic.SaveFilterSettings(&failed));
    }
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].err, EFBIG);
    // The edits stay marked unsaved after the failed store.
    EXPECT_TRUE(logic.Unsaved());
    tRecFilterSet after{};
    ASSERT_TRUE(ReadRecFilterFile(dir.Ini(), after));
    // The failed save leaves the earlier file unchanged, byte for byte.
    EXPECT_EQ(EncodeRecFilters(after), EncodeRecFilters(stored));  // untouched

    // Without the guard the retry succeeds and clears the unsaved mark.
    EXPECT_TRUE(logic.SaveFilterSettings());
    EXPECT_FALSE(logic.Unsaved());
}

}  // namespace
