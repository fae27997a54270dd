// The two local update dialogs and their ribbon buttons under Xvfb, with the
// real main frame, the real library and the emulated adapter.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

#include "bustracelistview.h"
#include "fwupgradedlg.h"
#include "mainframefixture.h"
#include "mainfrm.h"
#include "morvatelids.h"
#include "pexadrinupdatecalls.h"
#include "morvatelmsg.h"
#include "softupgradedlg.h"
#include "updatesupport.h"
#include "usbemu.h"
#include "wxtest.h"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

// Converts to UTF-8 so that labels compare against the UTF-8 literals used below.
std::string U8(const wxString& s) { return s.utf8_string(); }

class UpdateGuiTest : public wxtest::MainFrameFixture {
protected:
    UpdateTempDir dir;

    void SetUp() override
    {
        MainFrameFixture::SetUp();
        usbemu_set_restart_ms(0, 150);
        // ini_ is pointed at a CANInfo.ini in the temp folder's AppInfo before the frame opens.
        ini_ = (dir.Dir() / "AppInfo" / "CANInfo.ini").string();
        OpenFrame(wxRect(40, 40, 1100, 700));
    }
    // Opens a modeless dialog owned by the frame and aims its engine at the temp key file. It then
    // pumps 50 ms so the dialog's pending events are handled before the test acts.
    template <class Dlg>
    Dlg* Open()
    {
        auto* dlg = new Dlg(frame_);
        dlg->Engine().SetKeyFile(dir.KeyFile());
        dlg->Show();
        wxtest::PumpFor(50);
        return dlg;
    }
    // Sends the toolbar's tool event directly, as a click would. ProcessWindowEvent handles it
    // synchronously, so the handler has run when this returns.
    void Click(CUpgradeDlgBase* dlg, int tool)
    {
        wxCommandEvent ev(wxEVT_TOOL, tool);
        ev.SetEventObject(dlg->ToolBar());
        dlg->ToolBar()->ProcessWindowEvent(ev);
    }
    // The transfer counts as over once the dialog no longer holds the connection; returns false if
    // that does not happen within ms.
    bool WaitEnd(CUpgradeDlgBase* dlg, int ms = wxtest::kPatientMs)
    {
        return wxtest::PumpUntil([&] { return !dlg->HoldsConnection(); }, ms);
    }
    std::string Cell(CUpgradeDlgBase* dlg, int row, int col) { return U8(dlg->HexView()->GetCellValue(row, col)); }
    // Pumps 100 ms first so the window is laid out and painted before it is saved.
    void Shot(wxWindow* w, const std::string& name)
    {
        wxtest::PumpFor(100);
        // Into the working folder (the test's build folder under ctest), for a look.
        EXPECT_TRUE(wxtest::SaveWindowPng(w, "morvatel_update_" + name + ".png"));
    }
};

TEST_F(UpdateGuiTest, RibbonButtonsOpenBothDialogsModallyWhileConnected)
{
    auto* soft = frame_->FindWindow(WindowIdOf(ID_SOFT_UPGRADE));
    auto* fw = frame_->FindWindow(WindowIdOf(ID_FW_UPGRADE));
    ASSERT_NE(soft, nullptr);
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(U8(soft->GetLabel()), "软件更新");
    EXPECT_EQ(U8(fw->GetLabel()), "固件更新");
    // While disconnected, both tools are disabled after the refresh and dispatching the command is
    // refused.
    frame_->RefreshCommandUI();
    EXPECT_FALSE(soft->IsEnabled());
    EXPECT_FALSE(frame_->DispatchCommand(ID_SOFT_UPGRADE));
    Connect();
    frame_->RefreshCommandUI();
    EXPECT_TRUE(soft->IsEnabled());
    EXPECT_TRUE(fw->IsEnabled());

    // Each round queues a call before dispatching. That call runs from the dialog's modal loop,
    // records the modal upgrade dialog's title and ends it with cancel, which lets DispatchCommand
    // return.
    for (int id : {ID_SOFT_UPGRADE, ID_FW_UPGRADE}) {
        std::string title;
        // Runs inside the dialog's modal loop.
        frame_->CallAfter([&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<CUpgradeDlgBase*>(w); d && d->IsModal()) {
                    title = U8(d->GetTitle());
                    d->EndModal(wxID_CANCEL);
                }
        });
        EXPECT_TRUE(frame_->DispatchCommand(id));
        EXPECT_EQ(title, id == ID_SOFT_UPGRADE ? "软件更新" : "固件更新");
    }
    // Cancelling the dialogs leaves the frame connected.
    EXPECT_TRUE(frame_->IsConnected());
}

TEST_F(UpdateGuiTest, DeviceSoftwareDialogShowsTheImageSendsItAndTheConnectionComesBack)
{
    Connect();
    auto* dlg = Open<CSoftUpgradeDlg>();
    EXPECT_EQ(U8(dlg->GetTitle()), "软件更新");
    wxToolBar* tb = dlg->ToolBar();
    EXPECT_EQ(U8(tb->FindById(CSoftUpgradeDlg::ID_OPEN_FILE)->GetLabel()), " 打开文件");
    EXPECT_EQ(U8(tb->FindById(CSoftUpgradeDlg::ID_START_UPDATE)->GetLabel()), " 更新软件");
    EXPECT_EQ(U8(tb->FindById(CSoftUpgradeDlg::ID_CONNECT_USB)->GetLabel()), " 连接USB");
    EXPECT_FALSE(tb->GetToolEnabled(CSoftUpgradeDlg::ID_CONNECT_USB)) << "connected: nothing to connect";
    wxGrid* grid = dlg->HexView();
    EXPECT_EQ(grid->GetNumberRows(), 0);
    EXPECT_EQ(grid->GetNumberCols(), 2);
    EXPECT_EQ(grid->GetColSize(0), 90);
    EXPECT_EQ(grid->GetColSize(1), 410);
    EXPECT_EQ(grid->GetColLabelSize(), 30);
    EXPECT_EQ(U8(grid->GetColLabelValue(0)), "地址");
    EXPECT_EQ(U8(grid->GetColLabelValue(1)), "数据");
    EXPECT_FALSE(grid->IsEditable());

    // A 40-byte image: two rows of 16, one of 8; the header transformed.
    const std::vector<uint8_t> file = PatternBytes(40);
    ASSERT_TRUE(dlg->OpenFile(dir.Write("a.qxa", file)));
    // 40 bytes make rows of 16, 16 and 8, and row 2's address is 0x20, that is 32.
    ASSERT_EQ(grid->GetNumberRows(), 3);
    EXPECT_EQ(Cell(dlg, 0, 0), "00000000");
    EXPECT_EQ(Cell(dlg, 2, 0), "00000020");
    const std::vector<uint8_t> sent = ImageAsSent(file, 40);
    char first[8];
    // The first cell starts with the first byte as sent, written as two uppercase hex digits, so
    // the table shows the transformed image rather than the file.
    std::snprintf(first, sizeof first, "%.2X", sent[0]);
    EXPECT_EQ(Cell(dlg, 0, 1).substr(0, 2), first);
    // Eight bytes are written as two digits each with a separator between them and none at the
    // end: 8 * 3 - 1 = 23 characters.
    EXPECT_EQ(Cell(dlg, 2, 1).size(), 8u * 3 - 1);

    // A bigger image to watch: 1,000 bytes.
    ASSERT_TRUE(dlg->OpenFile(dir.Write("b.qxa", PatternBytes(1000))));
    // 1000 / 16 = 62.5, so the table has 62 full rows and one row of 8 bytes.
    EXPECT_EQ(grid->GetNumberRows(), 63);
    usbemu_log_clear(0);
    Click(dlg, CSoftUpgradeDlg::ID_START_UPDATE);
    // The start is handled within the click, so the dialog holds the connection and shows its
    // preparing text at once.
    EXPECT_TRUE(dlg->HoldsConnection());
    EXPECT_EQ(U8(dlg->StatusControl()->GetLabel()), "准备更新软件");
    // The close is refused while the transfer runs.
    EXPECT_FALSE(dlg->Close());
    // Escape is sent as a char hook event, the way a key press reaches the dialog, and the dialog
    // stays shown.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    dlg->ProcessWindowEvent(escape);
    wxtest::PumpFor(20);
    EXPECT_TRUE(dlg->IsShown());
    ASSERT_TRUE(WaitEnd(dlg));
    EXPECT_EQ(U8(dlg->StatusControl()->GetLabel()), "软件更新结束");
    EXPECT_EQ(dlg->ProgressBar()->GetValue(), 100);
    Shot(dlg, "soft_finished");
    ExpectTracing();
    // No message box was recorded during the transfer.
    EXPECT_TRUE(wxtest::MessageRecorder::Instance().Texts().empty());
    // Once the transfer is over Escape closes the dialog.
    wxKeyEvent escapeAgain(wxEVT_CHAR_HOOK);
    escapeAgain.m_keyCode = WXK_ESCAPE;
    dlg->ProcessWindowEvent(escapeAgain);
    wxtest::PumpFor(20);
    EXPECT_FALSE(dlg->IsShown());
    dlg->Destroy();
}

TEST_F(UpdateGuiTest, ADialogDestroyedDuringATransferStillGivesTheConnectionBack)
{
    // The adapter does not restart and leaves the size block unanswered for
    // its 3 s time-out.
    usbemu_set_restart_ms(0, -1);
    usbemu_set_update_reply(0, 2, USBEMU_UPDATE_SILENT);
    Connect();
    auto* dlg = Open<CSoftUpgradeDlg>();
    ASSERT_TRUE(dlg->OpenFile(dir.Write("a.qxa", PatternBytes(1000))));
    Click(dlg, CSoftUpgradeDlg::ID_START_UPDATE);
    // Waiting for the start text makes sure the worker is running before the dialog is deleted in
    // the middle of the transfer.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return U8(dlg->StatusControl()->GetLabel()) == "软件更新开始"; }));
    ASSERT_TRUE(dlg->HoldsConnection());
    // Deleting, rather than calling Destroy, runs the destructor at once. The frame's tracing must
    // come back even though the size block is still pending.
    delete dlg;
    ExpectTracing();
}

TEST_F(UpdateGuiTest, FirmwareDialogRefusedBlockEndsAbortedWithTheConnectionBack)
{
    Connect();
    auto* dlg = Open<CFwUpgradeDlg>();
    EXPECT_EQ(U8(dlg->GetTitle()), "固件更新");
    EXPECT_EQ(U8(dlg->ToolBar()->FindById(CFwUpgradeDlg::ID_OPEN_FILE)->GetLabel()), "打开文件");
    ASSERT_TRUE(dlg->OpenFile(dir.Write("f.qxf", PatternBytes(100))));
    // The 100-byte firmware file becomes a 24576-byte image: 1536 rows, the last at 0x5FF0
    // (24560), made of zero padding.
    EXPECT_EQ(dlg->HexView()->GetNumberRows(), 1536);
    EXPECT_EQ(Cell(dlg, 1535, 0), "00005FF0");
    EXPECT_EQ(Cell(dlg, 1535, 1), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    Shot(dlg, "fw_loaded");

    usbemu_set_update_reply(0, 3, USBEMU_UPDATE_REFUSE);
    Click(dlg, CFwUpgradeDlg::ID_START_UPDATE);
    ASSERT_TRUE(WaitEnd(dlg));
    EXPECT_EQ(U8(dlg->StatusControl()->GetLabel()), "软件更新终止");
    EXPECT_EQ(dlg->ProgressBar()->GetValue(), 1) << "the progress keeps its last value";
    ExpectTracing();

    // The same image goes again once the adapter accepts.
    usbemu_set_update_reply(0, 0, USBEMU_UPDATE_ACCEPT);
    Click(dlg, CFwUpgradeDlg::ID_START_UPDATE);
    ASSERT_TRUE(WaitEnd(dlg));
    EXPECT_EQ(U8(dlg->StatusControl()->GetLabel()), "软件更新结束");
    EXPECT_EQ(dlg->ProgressBar()->GetValue(), 100);
    ExpectTracing();
    dlg->Destroy();
}

TEST_F(UpdateGuiTest, AnImageAtTheLimitShowsItsLastRowAndALargerOneIsRefusedNamingTheLimit)
{
    // 16 MiB is 16777216 bytes, which makes 1048576 rows with the last at address 0xFFFFF0.
    constexpr uint64_t kLimit = 16u * 1024 * 1024;
    auto* dlg = Open<CSoftUpgradeDlg>();
    // Files of the size only (sparse): their bytes do not matter.
    auto sized = [&](const std::string& name, uint64_t size) {
        // An empty file extended by resize_file gets its size without any bytes being written.
        const std::string path = dir.Write(name, {});
        fs::resize_file(path, size);
        return path;
    };
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(dlg->OpenFile(sized("max.qxa", kLimit)));
    // The load time is only printed; nothing checks it.
    std::cout << "a 16 MiB image loaded and shown in "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() << " ms\n";
    wxGrid* grid = dlg->HexView();
    const int rows = static_cast<int>(kLimit / 16);
    ASSERT_EQ(grid->GetNumberRows(), rows);
    EXPECT_EQ(Cell(dlg, rows - 1, 0), "00FFFFF0");
    // The table reaches its last row: its height fits the window's coordinates.
    grid->MakeCellVisible(rows - 1, 0);
    wxtest::PumpFor(50);
    EXPECT_TRUE(grid->IsVisible(rows - 1, 0, false));
    EXPECT_GT(grid->CellToRect(rows - 1, 0).GetTop(), 0);

    const std::string over = sized("over.qxa", kLimit + 1);
    // A file one byte over the limit is refused and the table emptied, and exactly one message
    // names both the limit and the file.
    EXPECT_FALSE(dlg->OpenFile(over));
    EXPECT_EQ(grid->GetNumberRows(), 0);
    const auto texts = wxtest::MessageRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("16 MiB"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("over.qxa"), std::string::npos) << texts[0];
    dlg->Destroy();
}

TEST_F(UpdateGuiTest, FailedLoadsEmptyTheTableAndMissingKeySettingsSaySo)
{
    Connect();
    auto* dlg = Open<CSoftUpgradeDlg>();
    ASSERT_TRUE(dlg->OpenFile(dir.Write("a.qxa", PatternBytes(40))));
    // A missing file empties the table without any message box.
    EXPECT_FALSE(dlg->OpenFile((dir.Dir() / "missing.qxa").string()));
    EXPECT_EQ(dlg->HexView()->GetNumberRows(), 0);
    EXPECT_TRUE(wxtest::MessageRecorder::Instance().Texts().empty());

    // With a key file that does not exist the load fails, and the single message names that file.
    dlg->Engine().SetKeyFile((dir.Dir() / "nokey.ini").string());
    EXPECT_FALSE(dlg->OpenFile(dir.Write("a.qxa", PatternBytes(40))));
    const auto texts = wxtest::MessageRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("nokey.ini"), std::string::npos) << texts[0];

    // Without an image the start is refused and the threads run again.
    Click(dlg, CSoftUpgradeDlg::ID_START_UPDATE);
    // Nothing is loaded after the failed load, so the click does not take the connection.
    EXPECT_FALSE(dlg->HoldsConnection());
    ExpectTracing();
    dlg->Destroy();
}

// The real library calls; the adapter comes back quickly after the start
// block, but after the finish block only when the wait for it is long over.
class SlowSecondRestart : public IUpdateDevice {
public:
    // Every call is forwarded to the real library calls. Only the finish block (step 5) first
    // stretches the adapter's restart to 5 s, which is longer than the engine waits, so reopening
    // after the finish fails.
    int TransmitUpdate(const tUpdatePacket& block, tUpdateReply& reply, int timeoutMs) override
    {
        if (block.Step == 5)
            usbemu_set_restart_ms(0, 5000);
        return calls_.TransmitUpdate(block, reply, timeoutMs);
    }
    int GetStatus() override { return calls_.GetStatus(); }
    int CloseDevice() override { return calls_.CloseDevice(); }
    int OpenDevice() override { return calls_.OpenDevice(); }

private:
    PexadrinUpdateCalls calls_{UpdateKind::DeviceSoftware};
};

TEST_F(UpdateGuiTest, FailedRestartLeavesTheConnectionClosedAndAsksToReconnect)
{
    Connect();
    // Static, so the device outlives the dialog and the engine built on it.
    static SlowSecondRestart device;
    auto* dlg = new CSoftUpgradeDlg(frame_, std::make_unique<CUpdateEngine>(UpdateKind::DeviceSoftware, device));
    dlg->Engine().SetKeyFile(dir.KeyFile());
    dlg->Show();
    ASSERT_TRUE(dlg->OpenFile(dir.Write("a.qxa", PatternBytes(60))));
    Click(dlg, CSoftUpgradeDlg::ID_START_UPDATE);
    ASSERT_TRUE(WaitEnd(dlg));
    // The status reports the finish together with the restart failure, the frame is disconnected,
    // and its message pane asks to reconnect.
    EXPECT_EQ(U8(dlg->StatusControl()->GetLabel()), "软件更新结束，USB重启失败！");
    EXPECT_FALSE(frame_->IsConnected());
    EXPECT_EQ(U8(frame_->GetMessagePaneText()), "设备断开，重新连接");
    EXPECT_FALSE(dlg->ConnectedFlag());
    // The pump lets the dialog update its tools, so the connect tool becomes enabled.
    wxtest::PumpFor(30);
    EXPECT_TRUE(dlg->ToolBar()->GetToolEnabled(CSoftUpgradeDlg::ID_CONNECT_USB));
    // The connect tool connects again once the adapter is back.
    ASSERT_TRUE(wxtest::PumpUntil([] { return usbemu_is_attached(0) != 0; }));
    Click(dlg, CSoftUpgradeDlg::ID_CONNECT_USB);
    EXPECT_TRUE(dlg->ConnectedFlag());
    EXPECT_EQ(U8(frame_->GetMessagePaneText()), "") << "connected again: the request to reconnect is gone";
    ExpectTracing();
    dlg->Destroy();
}

}  // namespace
