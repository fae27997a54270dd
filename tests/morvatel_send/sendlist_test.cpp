// The send dialog's logic over its files: first run, loading and storing the
// entry fields and the list, ".sl" files, list editing and the entry checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cansenddatalogic.h"
#include "morvateltexts.h"
#include "sendfakes.h"
#include "settingsstore.h"
#include "testsupport.h"
#include "../writefailure.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a temporary folder holding the settings file and the AppInfo list document, plus
// a fake timer, output and host. The logic reads the host's entry texts as the dialog's fields and
// writes back into them what it shows, so tests set fields by assigning to host.entry and check
// results by reading it.
class SendLogicTest : public ::testing::Test {
protected:
    // The dialog's list document sits under AppInfo in the temporary folder, and tests read it or
    // overwrite it directly.
    std::string Xml() const { return (dir.Dir() / "AppInfo" / "CANListPlugin.xml").string(); }
    // Builds a logic without showing it. rcvTrg selects the receive-trigger mode, which stores
    // under its own settings names and document root.
    std::unique_ptr<CCANSendDataLogic> Make(bool rcvTrg = false)
    {
        return std::make_unique<CCANSendDataLogic>(out, timer, host, dir.Ini(), Xml(), rcvTrg);
    }
    // A fresh dialog (a restart of the program) showing itself.
    std::unique_ptr<CCANSendDataLogic> Restart(bool rcvTrg = false)
    {
        // Clearing the entry texts first means that whatever the fields hold after the show came
        // from the stored files, not from an earlier logic.
        host.entry = tTxEntryTexts{};
        auto l = Make(rcvTrg);
        l->InitOnShow();
        return l;
    }
    // Returns one column's cell texts over every row, in row order. Column 0 is the row number, 1
    // the name and 2 the id.
    std::vector<std::string> Column(const CCANSendDataLogic& l, int col)
    {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < l.RowCount(); ++i)
            v.push_back(l.CellText(i, col));
        return v;
    }
    // Row i gets id i and name "r<i>", so after deletions and moves the names and ids show which
    // rows remain and where. For example, n = 3 gives ids 0, 1, 2 and names r0, r1, r2, and
    // afterwards the entry still holds the last row's id and name.
    void AddRows(CCANSendDataLogic& l, int n)
    {
        for (int i = 0; i < n; ++i) {
            host.entry.idText = "0000000" + std::to_string(i);
            host.entry.name = "r" + std::to_string(i);
            l.OnAddToList();
        }
    }

    TempAppDir dir;
    FakeTimer timer;
    RecordingOut out;
    FakeSendHost host;
};

TEST_F(SendLogicTest, FirstRunWritesTheDefaultDocumentAndKeepsTheConstructionValues)
{
    auto l = Make();
    // With no document present, the first show returns true, writes the default document with its
    // three roots in order, and leaves the entry fields at their construction values.
    EXPECT_TRUE(l->InitOnShow());
    EXPECT_EQ(host.entry, tTxEntryTexts{});
    EXPECT_EQ(l->RowCount(), 0u);
    const std::string xml = ReadFile(Xml());
    for (const char* e : {"<CANSend>", "<CANRcvTrg>", "<TrigList />", "<CANRcvTrgSend>", "<SendData />", "<SendList />"})
        EXPECT_NE(xml.find(e), std::string::npos) << e;
    EXPECT_LT(xml.find("<CANSend>"), xml.find("<CANRcvTrg>"));
    EXPECT_LT(xml.find("<CANRcvTrg>"), xml.find("<CANRcvTrgSend>"));
    // The next show reads the empty name of the default document as "None".
    EXPECT_FALSE(l->InitOnShow());
    EXPECT_EQ(host.entry.name, "None");
    // Nothing stored before the first show.
    auto fresh = Make();
    // The document is removed so that, for a logic that was never shown, SaveSettings can be seen
    // to write nothing at all: neither the list document nor the settings file appears.
    fs::remove(Xml());
    fresh->SaveSettings();
    EXPECT_FALSE(fs::exists(Xml()));
    EXPECT_FALSE(fs::exists(dir.Ini()));
}

TEST_F(SendLogicTest, EntryFieldsAndListComeBackAfterARestart)
{
    auto l = Make();
    l->InitOnShow();
    host.entry.typeSel = 1;
    host.entry.idText = "1ABCDEF0";
    host.entry.dlcText = "2";
    host.entry.framesText = "0";
    host.entry.intervalText = "250";
    host.entry.listTimesText = "3";
    host.entry.dataInc = true;
    host.entry.name = "发送测试";
    // The data field keeps its default, so with a DLC of 2 the row holds only the first two bytes,
    // while the stored entry keeps all eight (checked after the restart).
    l->OnAddToList();
    // An empty name is still added. The row's name stays empty, and the stored entry name reloads
    // as "None".
    host.entry.name = "";
    l->OnAddToList();
    // Closing stores both the settings file and the list document.
    l->OnClose();

    auto again = Restart();
    const tTxEntryTexts& t = host.entry;
    EXPECT_EQ(t.typeSel, 1);
    EXPECT_EQ(t.idText, "1ABCDEF0");
    EXPECT_EQ(t.dlcText, "2");
    // All eight bytes were stored whatever the length.
    EXPECT_EQ(t.dataText, "11 22 33 44 55 66 77 88 ");
    EXPECT_EQ(t.framesText, "0");
    EXPECT_EQ(t.intervalText, "250");
    EXPECT_EQ(t.listTimesText, "3");
    EXPECT_TRUE(t.dataInc);
    EXPECT_FALSE(t.idInc);
    EXPECT_EQ(t.name, "None");  // the name field was empty
    ASSERT_EQ(again->RowCount(), 2u);
    EXPECT_EQ(again->Rows()[0].name, "发送测试");
    EXPECT_EQ(again->Rows()[0].rec.Data, (std::array<uint8_t, 8>{0x11, 0x22}));
    // Rows loaded from the document show their data bytes up to the DLC with a trailing space,
    // unlike a freshly added row (see the next test).
    EXPECT_EQ(Column(*again, 6), (std::vector<std::string>{"11 22 ", "11 22 "}));
    // The name is stored as its GBK bytes.
    EXPECT_NE(ReadFile(Xml()).find("B7A2CBCDB2E2CAD4"), std::string::npos);
}

TEST_F(SendLogicTest, AddedRowTextsAndTheirLoadedForm)
{
    auto l = Make();
    l->InitOnShow();
    // With the default type selection, an id of FFFFFFFF is shown in full when the row is added.
    host.entry.idText = "FFFFFFFF";
    host.entry.dlcText = "2";
    l->OnAddToList();
    EXPECT_EQ(l->CellText(0, 2), "0xFFFFFFFF");
    EXPECT_EQ(l->CellText(0, 6), "11 22");
    EXPECT_EQ(l->Rows()[0].rec.Data, (std::array<uint8_t, 8>{0x11, 0x22}));
    l->OnClose();
    auto again = Restart();
    // Reloading masks the id: 0xFFFFFFFF comes back as 0x000007FF, so the row's text before and
    // after a restart differs.
    EXPECT_EQ(again->CellText(0, 2), "0x000007FF");
    EXPECT_EQ(again->CellText(0, 0), "0");
}

TEST_F(SendLogicTest, AddingStopsAfterTwentyThousandAndOneRowsWithoutTheIntervalBox)
{
    auto l = Make();
    l->InitOnShow();
    // The default entry fields add 20001 rows. The next add is refused before the interval is
    // checked, so an interval of 0 neither shows the box nor is rewritten to 1, unlike the
    // interval test below.
    for (int i = 0; i < 20001; ++i)
        l->OnAddToList();
    EXPECT_EQ(l->RowCount(), 20001u);
    host.entry.intervalText = "0";
    l->OnAddToList();
    EXPECT_EQ(l->RowCount(), 20001u);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.entry.intervalText, "0");

    l->OnClose();
    // The full list survives a store and a reload, and the last row is numbered 20000.
    auto again = Restart();
    EXPECT_EQ(again->RowCount(), 20001u);
    EXPECT_EQ(again->CellText(20000, 0), "20000");
}

TEST_F(SendLogicTest, DeleteClearAndMove)
{
    auto l = Make();
    l->InitOnShow();
    AddRows(*l, 5);
    // DeleteRows takes one flag per row. The flags 0,1,0,1,0 delete r1 and r3, and the remaining
    // rows are renumbered 0, 1, 2. With no flag set it deletes nothing and returns false.
    EXPECT_TRUE(l->DeleteRows({0, 1, 0, 1, 0}));
    EXPECT_EQ(Column(*l, 0), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(Column(*l, 1), (std::vector<std::string>{"r0", "r2", "r4"}));
    EXPECT_FALSE(l->DeleteRows({0, 0, 0}));

    // MoveRow(index, up) returns the row's new index, or -1 for a negative index or a move past
    // either end. Moving row 0 down twice takes r0 from first place to last.
    EXPECT_EQ(l->MoveRow(0, true), -1);
    EXPECT_EQ(l->MoveRow(2, false), -1);
    EXPECT_EQ(l->MoveRow(-1, false), -1);
    EXPECT_EQ(l->MoveRow(0, false), 1);
    EXPECT_EQ(l->MoveRow(1, false), 2);
    EXPECT_EQ(Column(*l, 0), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(Column(*l, 1), (std::vector<std::string>{"r2", "r4", "r0"}));
    // Ids travel with their rows, while column 0 always shows the position.
    EXPECT_EQ(Column(*l, 2), (std::vector<std::string>{"0x00000002", "0x00000004", "0x00000000"}));
    EXPECT_EQ(l->Rows()[2].rec.Id, 0u);
    EXPECT_EQ(l->Rows()[2].name, "r0");

    l->ClearList();
    EXPECT_EQ(l->RowCount(), 0u);
}

TEST_F(SendLogicTest, SlFileSavedAndImportedGivesTheSameRows)
{
    auto l = Make();
    l->InitOnShow();
    // Type and format selections of 1 apply to every added row; columns 3 and 4 show the texts for
    // these selections.
    host.entry.typeSel = 1;
    host.entry.formatSel = 1;
    AddRows(*l, 3);
    const std::string sl = (dir.Dir() / "list.sl").string();
    ASSERT_TRUE(l->SaveListFile(sl));
    const std::vector<tSendListRow> saved = l->Rows();
    l->ClearList();
    ASSERT_TRUE(l->ImportListFile(sl));
    // The imported rows equal the saved ones field by field, not only in their texts.
    EXPECT_EQ(l->Rows(), saved);
    EXPECT_EQ(Column(*l, 2), (std::vector<std::string>{"0x00000000", "0x00000001", "0x00000002"}));
    EXPECT_EQ(Column(*l, 3), (std::vector<std::string>(3, "扩展帧")));
    EXPECT_EQ(Column(*l, 4), (std::vector<std::string>(3, "远程帧")));
    EXPECT_EQ(Column(*l, 6), (std::vector<std::string>(3, "11 22 33 44 55 66 77 88 ")));

    // Saving over it again keeps other content of the file.
    std::string text = ReadFile(sl);
    text += "<Other keep=\"1\" />\n";
    WriteFile(sl, text);
    // Import replaces the list rather than appending to it: after this deletion, two rows are
    // saved and importing gives two, not four.
    l->DeleteRows({1, 0, 0});
    ASSERT_TRUE(l->SaveListFile(sl));
    EXPECT_NE(ReadFile(sl).find("<Other keep=\"1\" />"), std::string::npos);
    ASSERT_TRUE(l->ImportListFile(sl));
    EXPECT_EQ(l->RowCount(), 2u);
}

TEST_F(SendLogicTest, ImportOfABadFileChangesNothing)
{
    auto l = Make();
    l->InitOnShow();
    AddRows(*l, 2);
    const fs::path bad = dir.Dir() / "bad.sl";
    // A document cut off mid-tag is refused, and the file stays byte for byte as it was.
    WriteFile(bad, "<CANSendList><SendListUnit");
    EXPECT_FALSE(l->ImportListFile(bad.string()));
    EXPECT_EQ(ReadFile(bad), "<CANSendList><SendListUnit");
    const fs::path other = dir.Dir() / "other.sl";
    // A well-formed document without the list root is refused as well, and the two rows already in
    // the list stay.
    WriteFile(other, "<?xml version=\"1.0\" ?>\n<Something />\n");
    EXPECT_FALSE(l->ImportListFile(other.string()));
    EXPECT_EQ(ReadFile(other), "<?xml version=\"1.0\" ?>\n<Something />\n");
    EXPECT_EQ(l->RowCount(), 2u);
}

TEST_F(SendLogicTest, AttributesAreTakenByPositionAndIncrementsClampedPerFile)
{
    // One record with IdInc 5 is packed and written as hex, so both files below hold the same
    // bytes.
    t_TxDataInfo r;
    r.Id = 0x321;
    r.Dlc = 1;
    r.Frames = 2;
    r.Interval = 10;
    r.IdInc = 5;
    const tTxStoredBytes b = PackTxRecord(r);
    const std::string rec = BytesToHexText(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    // Attributes are taken by position, not by name: the first is the record and the second the
    // name. The second unit's Data text therefore becomes the name "CD". The unit without
    // attributes is skipped, and the one without a second attribute gets an empty name, which
    // leaves three rows.
    const std::string units = "<SendListUnit Data=\"" + rec + "\" Name=\"4142\" />\n"
                              "<SendListUnit Name=\"" + rec + "\" Data=\"4344\" />\n"
                              "<SendListUnit />\n"
                              "<SendListUnit Data=\"" + rec + "\" />\n";
    const fs::path sl = dir.Dir() / "in.sl";
    WriteFile(sl, "<CANSendList>\n" + units + "</CANSendList>\n");
    // The same units inside the dialog's own document, with an empty stored entry name.
    WriteFile(Xml(), "<CANSend><SendData Name=\"\" /><SendList>\n" + units + "</SendList></CANSend>\n");

    auto l = Make();
    l->InitOnShow();
    ASSERT_EQ(l->RowCount(), 3u);
    EXPECT_EQ(Column(*l, 1), (std::vector<std::string>{"AB", "CD", ""}));
    // Loading from the dialog's document clears IdInc to 0 (column 9 shows "否"), while importing a
    // ".sl" file keeps it at 5 ("是").
    EXPECT_EQ(l->Rows()[0].rec.IdInc, 0u);
    EXPECT_EQ(l->CellText(0, 9), "否");
    EXPECT_EQ(host.entry.name, "None");

    ASSERT_TRUE(l->ImportListFile(sl.string()));
    ASSERT_EQ(l->RowCount(), 3u);
    EXPECT_EQ(l->Rows()[0].rec.IdInc, 5u);
    EXPECT_EQ(l->CellText(0, 9), "是");
    EXPECT_EQ(l->CellText(0, 2), "0x00000321");
    // With an IdInc of 5 the row increments when it is sent.
    host.selection = {1, 0, 0};
    host.entry.listTimesText = "0";
    l->OnSendSelected();
    out.nowMs = 10;
    timer.Fire();
    EXPECT_EQ(out.Ids(), (std::vector<uint32_t>{0x321, 0x322}));
    l->StopAllSending();
}

TEST_F(SendLogicTest, UnreadableListFileIsKeptAsideAndReplaced)
{
    // A cut-off document is moved aside to ".bad", the default document is written in its place,
    // and no rows load.
    WriteFile(Xml(), "<CANSend><SendList>");
    auto l = Make();
    l->InitOnShow();
    EXPECT_EQ(ReadFile(Xml() + ".bad"), "<CANSend><SendList>");
    EXPECT_NE(ReadFile(Xml()).find("<CANRcvTrgSend>"), std::string::npos);
    EXPECT_EQ(l->RowCount(), 0u);

    // A document without the root or without the list gets them added.
    WriteFile(Xml(), "<CANRcvTrg />\n");
    l->InitOnShow();
    EXPECT_NE(ReadFile(Xml()).find("<CANSend"), std::string::npos);
    // The name hex "4142" loads as "AB". A document that lacks SendList gets one written on the
    // show.
    WriteFile(Xml(), "<CANSend><SendData Name=\"4142\" /></CANSend>\n");
    l->InitOnShow();
    EXPECT_EQ(host.entry.name, "AB");
    EXPECT_NE(ReadFile(Xml()).find("<SendList"), std::string::npos);
}

// The settings folder takes no writes: a user added two rows to a list of
// 200 and changed a field, then closed the dialog and, later, the program.
TEST_F(SendLogicTest, AStoreThatFailsIsToldAndTheDialogKeepsItsEntriesUntilAStoreSucceeds)
{
    auto l = Make();
    l->InitOnShow();
    AddRows(*l, 200);
    l->OnClose();
    auto again = Restart();
    ASSERT_EQ(again->RowCount(), 200u);
    // Copies of both files taken before the failing store, to show that the failure leaves them
    // untouched.
    const std::string iniBefore = ReadFile(dir.Ini());
    const std::string xmlBefore = ReadFile(Xml());
    AddRows(*again, 2);
    host.entry.intervalText = "77";
    host.messages.clear();

    // Both failures are joined into one box, the settings file first, and each carries the failure
    // reason.
    const std::string reason = "\n文件操作失败的原因是:" + writefailure::FilesCannotGrow::Reason();
    const std::string told = "无法保存设置文件 " + dir.Ini() + "！" + reason + "\n无法保存发送列表文件 " + Xml() + "！" +
                             reason;
    {
        // Inside this scope files cannot grow. Closing fails both stores, tells the user once and
        // marks the logic unsaved.
        writefailure::FilesCannotGrow full;
        ASSERT_TRUE(full.Active());
        again->OnClose();
    }
    EXPECT_EQ(host.messages, std::vector<std::string>{told});
    EXPECT_TRUE(again->Unsaved());
    EXPECT_EQ(ReadFile(dir.Ini()), iniBefore);
    EXPECT_EQ(ReadFile(Xml()), xmlBefore);

    // Shown again: what the user entered is still there, not the files.
    again->InitOnShow();
    // While the logic is unsaved, a show keeps its rows and fields in memory instead of reloading
    // the files.
    EXPECT_EQ(again->RowCount(), 202u);
    EXPECT_EQ(again->Rows().back().name, "r1");
    EXPECT_EQ(host.entry.intervalText, "77");

    // The main window's close: the failures go to the caller, which tells them.
    {
        writefailure::FilesCannotGrow full;
        // SaveSettings returns the failures instead of showing them. The list failure carries
        // EFBIG, and StoreFailureText builds the same text that the close showed.
        const tStoreFailures failed = again->SaveSettings();
        ASSERT_EQ(failed.size(), 2u);
        EXPECT_EQ(failed[0].path, dir.Ini());
        EXPECT_EQ(failed[1].path, Xml());
        EXPECT_EQ(failed[1].err, EFBIG);
        EXPECT_EQ(StoreFailureText(failed), told);
    }
    // Still one message: SaveSettings itself showed nothing.
    EXPECT_EQ(host.messages.size(), 1u);

    // Once a store succeeds, shows load the files again.
    EXPECT_TRUE(again->SaveSettings().empty());
    EXPECT_FALSE(again->Unsaved());
    auto restarted = Restart();
    EXPECT_EQ(restarted->RowCount(), 202u);
    EXPECT_EQ(host.entry.intervalText, "77");
}

TEST_F(SendLogicTest, ReceiveTriggerModeUsesItsOwnNamesAndStoresWhenHidden)
{
    auto l = Make(true);
    l->InitOnShow();
    AddRows(*l, 1);
    l->OnClose();  // stops, but stores only when hidden
    EXPECT_EQ(ReadFile(dir.Ini()), "");
    // On hide, the record goes under the receive-trigger section and key, and nothing goes under
    // the normal ones.
    l->OnHidden();
    tTxSettingsBytes bytes{};
    EXPECT_TRUE(ReadProfileRecord(dir.Ini(), "RcvTrgTxInfo", "CANRcvTrgTxInfo", bytes));
    EXPECT_FALSE(ReadProfileRecord(dir.Ini(), "TxInfo", "CANTxInfo", bytes));
    const std::string xml = ReadFile(Xml());
    const auto trg = xml.find("<CANRcvTrgSend>");
    ASSERT_NE(trg, std::string::npos);
    // The first SendListUnit in the whole document is the one after CANRcvTrgSend, so the normal
    // CANSend list stays empty.
    EXPECT_GT(xml.find("<SendListUnit", trg), trg);
    EXPECT_EQ(xml.find("<SendListUnit"), xml.find("<SendListUnit", trg));

    auto normal = Restart();
    // That is why a normal-mode restart loads no rows.
    EXPECT_EQ(normal->RowCount(), 0u);
}

TEST_F(SendLogicTest, CountOutOfRangeRefusesSendAddAndStartButIsStored)
{
    auto l = Make();
    l->InitOnShow();
    AddRows(*l, 1);
    // A frame count of 70000 is out of range. Each of the four presses shows the message and
    // focuses the frames field, and nothing is sent or added.
    host.entry.framesText = "70000";
    l->OnSendNow();
    l->OnAddToList();
    host.selection = {1};
    l->OnSendList();
    l->OnSendSelected();
    EXPECT_TRUE(out.sent.empty());
    EXPECT_EQ(l->RowCount(), 1u);
    EXPECT_EQ(host.messages, std::vector<std::string>(4, morvatel::text::kCountOutOfRange));
    EXPECT_EQ(host.focused, std::vector<TxCountField>(4, TxCountField::Frames));

    host.messages.clear();
    // Closing stores the out-of-range text without any check or message, and it comes back exactly
    // as typed.
    l->OnClose();
    EXPECT_TRUE(host.messages.empty());
    Restart();
    EXPECT_EQ(host.entry.framesText, "70000");
}

TEST_F(SendLogicTest, IntervalZeroShowsTheBoxOncePerPressAndBecomesOne)
{
    auto l = Make();
    l->InitOnShow();
    host.entry.intervalText = "0";
    // An interval of 0 shows the box once, rewrites the field to 1 and sends with an interval of
    // 1. Adding does the same, so the row's column 8 reads "1".
    l->OnSendNow();
    EXPECT_EQ(host.messages, std::vector<std::string>{morvatel::text::kIntervalTooSmall});
    EXPECT_EQ(host.entry.intervalText, "1");
    EXPECT_EQ(out.sent.at(0).rec.Interval, 1u);
    host.entry.intervalText = "0";
    l->OnAddToList();
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(l->CellText(0, 8), "1");
    // Storing takes an interval of 0 as it is.
    host.entry.intervalText = "0";
    l->OnClose();
    Restart();
    EXPECT_EQ(host.entry.intervalText, "0");
}

TEST_F(SendLogicTest, PressesPerModeAndTheDoubleClick)
{
    auto l = Make();
    l->InitOnShow();
    AddRows(*l, 2);
    host.entry.framesText = "0";
    host.entry.listTimesText = "0";
    // Send now starts periodic mode, and the buttons take that mode's states.
    l->OnSendNow();
    EXPECT_EQ(l->Buttons(), SendButtonStates(SendMode::Periodic));
    l->OnSendList();      // another mode runs: nothing
    l->OnDblclkRow(0);    // nor here
    // While one mode runs, the other mode's button and a double click do nothing. Pressing the
    // running mode's own button stops it.
    EXPECT_EQ(l->Engine().Mode(), SendMode::Periodic);
    l->OnSendNow();       // stops
    EXPECT_EQ(l->Engine().Mode(), SendMode::Idle);

    host.selection = {0, 1};
    // With the flags {0, 1}, a double click on empty space starts nothing. A double click on a row
    // starts selected sending from the only flagged row, which is row 1.
    l->OnDblclkRow(-1);  // empty space
    EXPECT_EQ(l->Engine().Mode(), SendMode::Idle);
    l->OnDblclkRow(0);
    EXPECT_EQ(l->Engine().Mode(), SendMode::Selected);
    EXPECT_EQ(l->Engine().CurrentRow(), 1);
    const std::size_t sent = out.sent.size();
    l->OnSendNow();  // nothing while selected sending runs
    EXPECT_EQ(out.sent.size(), sent);
    l->OnDblclkRow(1);  // a double click stops it as the button does
    EXPECT_EQ(l->Engine().Mode(), SendMode::Idle);

    l->OnSendList();
    EXPECT_EQ(l->Buttons(), SendButtonStates(SendMode::List));
    l->OnClose();
    // Closing stops list sending and the timer.
    EXPECT_EQ(l->Engine().Mode(), SendMode::Idle);
    EXPECT_FALSE(timer.running);
}

}  // namespace
