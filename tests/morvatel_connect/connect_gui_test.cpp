// The bit-timing dialog window and the main frame's connection commands under
// Xvfb, over the real device library and the emulated adapter.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/ribbon/bar.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <functional>
#include <string>

#include "buserrlistview.h"
#include "bustracelistview.h"
#include "mainframefixture.h"
#include "mainfrm.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"
#include "paramdata.h"
#include "setparamdlg.h"
#include "upgradedlgbase.h"
#include "usbemu.h"
#include "xtpcontrolmaskedit.h"
#include "wxtest.h"
#include "../writefailure.h"

using namespace morvatel;

namespace {

// Converts to UTF-8 so that each expectation can compare against a UTF-8 literal, the Chinese
// texts included.
std::string U8(const wxString& s) { return s.utf8_string(); }

// The last command with this first byte the adapter received; empty if none.
// (The status thread's queries come in between.)
std::vector<uint8_t> LastCommandOf(uint8_t code)
{
    // Walks the adapter's log from the newest entry backwards, so the most recent match wins even
    // when status queries were logged after it.
    for (int i = usbemu_log_count(0) - 1; i >= 0; --i) {
        uint8_t buf[80];
        const int len = usbemu_log_get(0, i, buf, sizeof buf);
        // A non-positive length is skipped as no entry. A match returns only the len bytes that
        // were copied, so a one-byte command gives a one-element vector.
        if (len > 0 && buf[0] == code)
            return std::vector<uint8_t>(buf, buf + len);
    }
    // Nothing matched, for example right after usbemu_log_clear with no command sent since. An
    // expectation then fails by comparison instead of by reading a missing entry.
    return {};
}

// Where GTK placed the tool at `pos` of a tool bar, on the screen (wx keeps
// no position of the tools of a GTK tool bar). An empty rectangle when GTK
// does not tell.
wxRect ToolScreenRect(wxToolBar* bar, int pos)
{
    // Mirrors the four ints of a GTK allocation, which gtk_widget_get_allocation fills in.
    struct Allocation {
        int x, y, width, height;
    };
    using NthItem = void* (*)(GtkToolbar*, int);
    using GetAllocation = void (*)(void*, Allocation*);
    // Both functions are looked up at run time in the libraries already loaded. If either lookup
    // fails, item stays null and the caller gets an empty rectangle.
    auto nth = reinterpret_cast<NthItem>(dlsym(RTLD_DEFAULT, "gtk_toolbar_get_nth_item"));
    auto allocation = reinterpret_cast<GetAllocation>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    void* item = nth && allocation ? nth(bar->GTKGetToolbar(), pos) : nullptr;
    if (!item)
        return wxRect();
    Allocation tool{}, strip{};
    // Both allocations are taken in the same coordinates, so their difference is the tool's offset
    // inside the bar. For example, a strip at x 10 and a tool at x 58 put the tool 48 pixels right
    // of the bar's screen position.
    allocation(item, &tool);
    allocation(bar->GTKGetToolbar(), &strip);
    return wxRect(bar->GetScreenPosition() + wxPoint(tool.x - strip.x, tool.y - strip.y),
                  wxSize(tool.width, tool.height));
}

// Uses integer halves: a rectangle at (100, 50) of size 31 by 20 gives (115, 60).
wxPoint Centre(const wxRect& r) { return wxPoint(r.x + r.width / 2, r.y + r.height / 2); }

// Builds on MainFrameFixture, which provides frame_, ini_, the connect helpers and the close
// helpers these tests call.
class ConnectGuiTest : public wxtest::MainFrameFixture {
protected:
    // Places the frame at a fixed rectangle, so the dialog placement checks work on known frame
    // geometry.
    void Open()
    {
        OpenFrame(wxRect(100, 50, 1000, 700));
        dlg_ = nullptr;
        // The dialog is looked up among the frame's children; if several matched, the last one
        // would be kept.
        for (wxWindow* w : frame_->GetChildren())
            if (auto* d = dynamic_cast<CSetParamDlg*>(w))
                dlg_ = d;
        // A failed ASSERT_NE marks the test failed and returns from Open only, leaving dlg_ null.
        ASSERT_NE(dlg_, nullptr);
    }
    // The dialog is a child of the frame, so dlg_ is cleared together with the frame and is not
    // used after the close.
    void Close()
    {
        CloseFrame();
        dlg_ = nullptr;
    }
    // Hides the fixture's Connect, adding WaitForPolling before returning to the test.
    void Connect()
    {
        MainFrameFixture::Connect();
        WaitForPolling();
    }
    // SetSelection alone sends no wxEVT_CHOICE, so the event a user's pick would send is built and
    // processed synchronously. Its handlers have run by the time Choose returns.
    void Choose(wxChoice* choice, int index)
    {
        choice->SetSelection(index);
        wxCommandEvent ev(wxEVT_CHOICE, choice->GetId());
        ev.SetEventObject(choice);
        ev.SetInt(index);
        choice->ProcessWindowEvent(ev);
    }
    // Sends the button's click event straight to it, so the handlers run before Click returns,
    // without any mouse or event loop.
    void Click(wxButton* button)
    {
        wxCommandEvent ev(wxEVT_BUTTON, button->GetId());
        ev.SetEventObject(button);
        button->ProcessWindowEvent(ev);
    }
    // Returns null when the window for `id` is missing or is not a wxChoice. Callers assert
    // non-null before they use it.
    wxChoice* Ribbon(int id) { return dynamic_cast<wxChoice*>(frame_->FindWindow(WindowIdOf(id))); }

    // Set by Open and cleared by Close. It points at a child window of the frame and is never
    // deleted here.
    CSetParamDlg* dlg_ = nullptr;
};

TEST_F(ConnectGuiTest, DialogExistsHiddenAndF7ShowsItPlaced)
{
    Open();
    EXPECT_FALSE(dlg_->IsShown());
    EXPECT_EQ(U8(dlg_->GetTitle()), "CAN参数设置");
    // While disconnected the show command is refused and DispatchCommand returns false.
    EXPECT_FALSE(frame_->DispatchCommand(ID_SHOW_PARAM_DLG));  // only while connected
    Connect();
    ASSERT_TRUE(frame_->DispatchCommand(ID_SHOW_PARAM_DLG));
    wxtest::PumpFor(50);
    EXPECT_TRUE(dlg_->IsShown());
    const wxRect f = frame_->GetRect();
    const wxRect d = dlg_->GetRect();
    // The dialog is centred across the frame and aligned to its top. For a frame 1000 wide at x
    // 100 and a dialog 400 wide: x = 100 + (1000 - 400) / 2 = 400.
    EXPECT_EQ(d.x, f.x + (f.width - d.width) / 2);
    EXPECT_EQ(d.y, f.y);

    // Defaults without a stored record.
    EXPECT_EQ(dlg_->BaudRateChoice()->GetSelection(), 7);
    // Index 7 of the list is this preset rate. A preset fills in the prescaler, shown as three hex
    // digits, and leaves the prescaler field disabled.
    EXPECT_EQ(U8(dlg_->BaudRateChoice()->GetStringSelection()), "100 Kbps");
    EXPECT_EQ(U8(dlg_->BrpEdit()->GetValue()), "02C");
    EXPECT_EQ(U8(dlg_->Ts1Choice()->GetStringSelection()), "4 tq");
    EXPECT_EQ(U8(dlg_->Ts2Choice()->GetStringSelection()), "3 tq");
    EXPECT_EQ(U8(dlg_->WorkModeChoice()->GetStringSelection()), "正常模式");
    EXPECT_FALSE(dlg_->BrpEdit()->IsEnabled());
    // 17 entries, the last at index 16 being the user's own timing, which the next test picks to
    // enable the fields.
    EXPECT_EQ(dlg_->BaudRateChoice()->GetCount(), 17u);
    EXPECT_EQ(U8(dlg_->BaudRateChoice()->GetString(16)), "自定义");
}

TEST_F(ConnectGuiTest, OkKeepsTheDialogOpenAndEscapeClosesThroughTheClosePath)
{
    Open();
    Connect();
    frame_->DispatchCommand(ID_SHOW_PARAM_DLG);
    wxtest::PumpFor(30);
    Choose(dlg_->BaudRateChoice(), 16);
    EXPECT_TRUE(dlg_->BrpEdit()->IsEnabled());
    EXPECT_TRUE(dlg_->Ts1Choice()->IsEnabled());
    // Unlike ChangeValue, SetValue emits the text event, so the dialog validates and stores the
    // value as if it had been typed.
    dlg_->BrpEdit()->SetValue("123");  // fires the text event as typing does
    Choose(dlg_->Ts1Choice(), 15);
    Choose(dlg_->Ts2Choice(), 7);
    // Cleared so that the commands found next can only come from this confirmation.
    usbemu_log_clear(0);
    Click(dlg_->OkButton());
    wxtest::PumpFor(20);
    EXPECT_TRUE(dlg_->IsShown());
    const auto box = wxtest::MessageRecorder::Instance().Last();
    EXPECT_EQ(box.text, "设置成功!");
    EXPECT_EQ(box.caption, "Velquist");
    // "123" is read as hex 0x123 and sent low byte first as 0x23, 0x01. The Ts1 and Ts2 indices 15
    // and 7 follow as the last two bytes.
    EXPECT_EQ(LastCommandOf(0x49), (std::vector<uint8_t>{0x49, 0, 0, 0x23, 0x01, 0, 15, 7}));
    // The ribbon shows what was applied: a timing of the user's own is none of its rates.
    EXPECT_EQ(Ribbon(ID_COMBO_BAUDRATE)->GetSelection(), wxNOT_FOUND);
    // Only the rate lost its ribbon entry; the work mode still maps to index 0.
    EXPECT_EQ(Ribbon(ID_COMBO_WORKMODE)->GetSelection(), 0);

    // Enter in the prescaler field confirms as the button does.
    wxtest::MessageRecorder::Instance().Clear();
    // Cleared again so the Enter path has to send the command itself.
    usbemu_log_clear(0);
    // A simulated key goes to the window that has the X focus, so the dialog is raised, the field
    // focused, and the loop pumped before the key is sent.
    dlg_->Raise();
    dlg_->BrpEdit()->SetFocus();
    wxtest::PumpFor(100);
    wxUIActionSimulator().Char(WXK_RETURN);
    // The recorder was cleared just before, so a count of exactly 1 means this single Enter
    // produced one box.
    ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 1; }))
        << "Enter did not confirm";
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().text, "设置成功!");
    EXPECT_EQ(LastCommandOf(0x49), (std::vector<uint8_t>{0x49, 0, 0, 0x23, 0x01, 0, 15, 7}));
    EXPECT_TRUE(dlg_->IsShown());

    // A prescaler above 0x3FF is refused in the field.
    dlg_->BrpEdit()->SetValue("400");
    // 0x400 is 1024, one past the 1023 limit, so the field keeps its previous value.
    EXPECT_EQ(U8(dlg_->BrpEdit()->GetValue()), "123");

    // A change that is never confirmed; only the close path can make it reach the stored file.
    Choose(dlg_->BaudRateChoice(), 9);  // changed, not confirmed
    // Escape is sent as a char-hook event straight to the dialog, so no window focus is needed.
    wxKeyEvent esc(wxEVT_CHAR_HOOK);
    esc.m_keyCode = WXK_ESCAPE;
    esc.SetEventObject(dlg_);
    dlg_->ProcessWindowEvent(esc);
    wxtest::PumpFor(30);
    EXPECT_FALSE(dlg_->IsShown());
    // ReadParamDataFile reads the file back, which shows that closing stored index 9 without OK.
    EXPECT_EQ(ReadParamDataFile(ini_).BaudIndex, 9);  // the close path stored the controls

    // Shown again, it reloads what was stored.
    frame_->DispatchCommand(ID_SHOW_PARAM_DLG);
    wxtest::PumpFor(30);
    EXPECT_EQ(dlg_->BaudRateChoice()->GetSelection(), 9);
}

// Takes a known stored record (index 9) first, so that a later failing store can be shown to have
// left the file unchanged.
TEST_F(ConnectGuiTest, AStoreThatFailsIsToldOnceAndTheTimingStaysForTheSession)
{
    Open();
    Connect();
    ShowAndWaitMapped(ID_SHOW_PARAM_DLG, dlg_);
    Choose(dlg_->BaudRateChoice(), 9);
    dlg_->Close();
    // This snapshot is what the file must still hold at the end, after both failed stores.
    const tParamData stored = ReadParamDataFile(ini_);
    ASSERT_EQ(stored.BaudIndex, 9);
    ShowAndWaitMapped(ID_SHOW_PARAM_DLG, dlg_);
    wxtest::MessageRecorder::Instance().Clear();

    // `full` lives to the end of the test, so the final frame close also stores while the failure
    // is active.
    writefailure::FilesCannotGrow full;
    // Checked first, so that a missing failure cannot let the test pass by storing normally.
    ASSERT_TRUE(full.Active());
    Choose(dlg_->BaudRateChoice(), 4);
    dlg_->Close();
    // The exact box text, built from the file path and the failure's Reason(), which is expected
    // exactly once.
    const std::string told =
        "无法保存设置文件 " + ini_ + "！\n文件操作失败的原因是:" + writefailure::FilesCannotGrow::Reason();
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Texts(), std::vector<std::string>{told});

    ShowAndWaitMapped(ID_SHOW_PARAM_DLG, dlg_);
    // The failed store did not undo the choice: shown again, the dialog keeps index 4 for this
    // session.
    EXPECT_EQ(dlg_->BaudRateChoice()->GetSelection(), 4);

    wxtest::MessageRecorder::Instance().Clear();
    // Closing the frame tries the store again and reports it once more with the same text.
    EXPECT_EQ(CloseFrameRecordingBoxes(), std::vector<std::string>{told});
    dlg_ = nullptr;
    // Neither failed store touched the file, so it still equals the snapshot taken before the
    // failure.
    EXPECT_EQ(ReadParamDataFile(ini_), stored);
}

TEST_F(ConnectGuiTest, RibbonAndDialogFollowEachOther)
{
    Open();
    wxChoice* rate = Ribbon(ID_COMBO_BAUDRATE);
    wxChoice* mode = Ribbon(ID_COMBO_WORKMODE);
    ASSERT_NE(rate, nullptr);
    ASSERT_NE(mode, nullptr);
    // The ribbon starts at the same default index, 7, as the dialog.
    EXPECT_EQ(rate->GetSelection(), 7);
    // This works before any connection: the ribbon's change goes to the dialog's logic and to the
    // file at once.
    Choose(rate, 13);  // "500 Kbps": record and settings at once
    EXPECT_EQ(dlg_->Logic().Param().BaudIndex, 13);
    EXPECT_EQ(ReadParamDataFile(ini_).BaudIndex, 13);
    Choose(mode, 1);
    EXPECT_EQ(ReadParamDataFile(ini_).WorkMode, 1);

    Connect();
    frame_->DispatchCommand(ID_SHOW_PARAM_DLG);
    wxtest::PumpFor(30);
    EXPECT_EQ(dlg_->BaudRateChoice()->GetSelection(), 13);
    Choose(dlg_->BaudRateChoice(), 4);
    // The ribbon mirrors the dialog's pick without a confirmation.
    EXPECT_EQ(rate->GetSelection(), 4);
    Choose(dlg_->WorkModeChoice(), 2);
    EXPECT_EQ(mode->GetSelection(), 2);
    EXPECT_EQ(dlg_->Logic().Param().BaudIndex, 13);  // the ribbon's own handler did not run
}

TEST_F(ConnectGuiTest, FramesAndErrorsReachTheViewsAndF6Closes)
{
    Open();
    Connect();
    // The status value and the two injected frames below feed the error view and the trace. Each
    // wait below polls the loop instead of sleeping for a fixed time.
    usbemu_set_status(0, 0, 0x08100061u);
    usbemu_frame frames[2] = {{0x123, 0, 0, 1, {0x11}}, {0x456, 0, 0, 1, {0x22}}};
    usbemu_inject_frames(0, frames, 2);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->GetTraceView()->GetCount() == 2; }));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->GetErrView()->GetCount() >= 1; }));
    // Connect is refused while connected, so DispatchCommand returns false.
    EXPECT_FALSE(frame_->DispatchCommand(ID_CONNECT_DEVICE));  // F5 only while disconnected
    ASSERT_TRUE(frame_->DispatchCommand(ID_TOGGLE_PAUSE));
    ASSERT_TRUE(frame_->IsPaused());
    ASSERT_TRUE(frame_->DispatchCommand(ID_DISCONNECT_DEVICE));
    // Disconnecting clears the pause flag and also unchecks the pause command.
    EXPECT_FALSE(frame_->IsPaused());  // stopping the receive thread lets the trace run again
    EXPECT_EQ(frame_->Commands().CheckState(ID_CHECK_PAUSE), 0);
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().text, "成功关闭设备!");
    EXPECT_FALSE(frame_->IsConnected());
    // The emulator reports the device closed.
    EXPECT_EQ(usbemu_open_count(0), 0);
}

TEST_F(ConnectGuiTest, UnplugShowsDeviceLostOnceConnectedAndLeavesF5Enabled)
{
    Open();
    Connect();
    // Simulates pulling the adapter out; the frame learns of it asynchronously, hence the wait
    // below.
    usbemu_detach(0);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !frame_->IsConnected(); }));
    EXPECT_EQ(U8(frame_->GetMessagePaneText()), "设备断开");
    // A lost device is reported only in the message pane, never in a message box.
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Count(), 0u);
    EXPECT_TRUE(frame_->Commands().IsEnabled(ID_CONNECT_DEVICE));
    EXPECT_FALSE(frame_->Commands().IsEnabled(ID_DISCONNECT_DEVICE));
    EXPECT_EQ(usbemu_open_count(0), 0);
    // Gives any device-lost events still queued time to arrive, to show they do not change the
    // state again.
    wxtest::PumpFor(60);  // late device-lost events change nothing more
    EXPECT_FALSE(frame_->IsConnected());
}

TEST_F(ConnectGuiTest, DeviceLostOfAClosedConnectionLeavesTheNewOneOpen)
{
    Open();
    Connect();  // connection 1
    ASSERT_TRUE(frame_->DispatchCommand(ID_DISCONNECT_DEVICE));
    Connect();  // connection 2
    // An event of connection 1 still in the queue, as when the adapter failed
    // just before F6.
    auto* late = new wxThreadEvent(EVT_DEVICE_LOST);
    // Marks the event as belonging to connection 1. The frame is already on connection 2, so the
    // event must be ignored.
    late->SetExtraLong(1);
    wxQueueEvent(frame_, late);
    wxtest::PumpFor(50);
    EXPECT_TRUE(frame_->IsConnected());
    // Connection 2 is still the only open connection.
    EXPECT_EQ(usbemu_open_count(0), 1);
    EXPECT_EQ(U8(frame_->GetMessagePaneText()), "");
}

TEST_F(ConnectGuiTest, QuickFilterKeyRightAfterDeleteOrPasteSendsTheFixedLengthIdentifier)
{
    Open();
    Connect();
    // The quick-filter identifier field of the ribbon. The checks below use its GetValue and
    // Remove.
    auto* edit = dynamic_cast<CXTPControlMaskEditCtrl*>(frame_->FindWindow(WindowIdOf(ID_EDIT_FILTERID)));
    ASSERT_NE(edit, nullptr);
    // One Ctrl+F char-hook event, built once and reused for every press.
    wxKeyEvent ctrlF(wxEVT_CHAR_HOOK);
    ctrlF.m_keyCode = 'F';
    ctrlF.m_controlDown = true;
    ctrlF.SetEventObject(edit);
    // What Ctrl+F sends for a typed identifier, switched on and off again.
    auto sentFor = [&](const wxString& id) {
        edit->ChangeValue(id);
        EXPECT_TRUE(frame_->HandleAcceleratorKey(ctrlF));
        const std::vector<uint8_t> sent = LastCommandOf(0x4B);
        EXPECT_TRUE(frame_->HandleAcceleratorKey(ctrlF));
        return sent;
    };
    struct Case {
        const char* name;
        std::function<void()> change;  // the edit window's own change, no event loop after it
        const char* fixed;
    };
    // Delete removes index 2 of "9ABCDEF0", leaving "9ACDEF0", which is padded with '0' to 8
    // digits. The short paste is padded on the right, and the long paste is cut to its first 8
    // digits.
    const Case cases[] = {
        {"Delete at 2", [&] { edit->ChangeValue(wxT("9ABCDEF0")); edit->Remove(2, 3); }, "9ACDEF00"},
        {"short paste", [&] { edit->ChangeValue(wxT("00000000")); edit->SetValue(wxT("7F1")); }, "7F100000"},
        {"long paste", [&] { edit->ChangeValue(wxT("00000000")); edit->SetValue(wxT("12345678AB")); }, "12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference comes from typing the fixed text directly.
        const std::vector<uint8_t> expected = sentFor(wxString::FromUTF8(c.fixed));
        c.change();
        // Pressed at once, with no event loop in between, so the key handler must apply the
        // fixed-length rule itself.
        EXPECT_TRUE(frame_->HandleAcceleratorKey(ctrlF));
        EXPECT_EQ(LastCommandOf(0x4B), expected);
        EXPECT_EQ(U8(edit->GetValue()), c.fixed);
        EXPECT_TRUE(frame_->HandleAcceleratorKey(ctrlF));
        // The rule queued by the change runs now and must leave the fixed text as it is.
        wxtest::PumpFor(20);  // the queued rule finds nothing left to do
        EXPECT_EQ(U8(edit->GetValue()), c.fixed);
    }
    // Each of the 3 cases presses Ctrl+F 4 times, twice in sentFor and twice here, and every press
    // shows the same confirmation: 12 boxes.
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Texts(), std::vector<std::string>(12, "设置成功!"));
}

TEST_F(ConnectGuiTest, QuickCommandsReportTheirResult)
{
    Open();
    Connect();
    // Each quick command shows one box, which gives the three identical texts below.
    ASSERT_TRUE(frame_->DispatchCommand(ID_QUICK_SET_PARAM));
    ASSERT_TRUE(frame_->DispatchCommand(ID_SET_TERMINATION));
    ASSERT_TRUE(frame_->DispatchCommand(ID_TOGGLE_QUICKFILTER));
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Texts(),
              (std::vector<std::string>{"设置成功!", "设置成功!", "设置成功!"}));
    // Only the lengths are checked: 15, 3 and 8 bytes for the three commands.
    EXPECT_EQ(LastCommandOf(0x4B).size(), 15u);
    EXPECT_EQ(LastCommandOf(0x4D).size(), 3u);
    EXPECT_EQ(LastCommandOf(0x49).size(), 8u);
}

TEST_F(ConnectGuiTest, ClosingWhileConnectedStopsTheBusAndClosesTheDevice)
{
    Open();
    Connect();
    // Cleared so that only what the close sends is left in the log.
    usbemu_log_clear(0);
    Close();
    EXPECT_EQ(usbemu_open_count(0), 0);
    // The stop-bus command is the single byte 0x44.
    EXPECT_EQ(LastCommandOf(0x44), std::vector<uint8_t>{0x44});
    // The threads ended first: nothing follows the stop-bus command.
    uint8_t last[8];
    // The newest log entry is one byte long and is 0x44. No status query was logged after it, so
    // the threads had stopped before the bus was stopped.
    ASSERT_EQ(usbemu_log_get(0, usbemu_log_count(0) - 1, last, sizeof last), 1);
    EXPECT_EQ(last[0], 0x44);
}

TEST_F(ConnectGuiTest, KeysConnectShowTheDialogDetectAndDisconnect)
{
    // The detected timing set here comes back in the detect list: 0x002C as "02C", and 3 and 2 as
    // 4 and 3.
    usbemu_set_baud_detect(0, 50, 0x00, 3, 2, 0x002C);
    Open();
    // A simulated key reaches the frame only through the window with the X focus, so the frame is
    // raised and the trace list focused first.
    frame_->Raise();
    frame_->GetTraceView()->GetListCtrl()->SetFocus();
    wxtest::PumpFor(100);
    wxUIActionSimulator sim;
    sim.Char(WXK_F5);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->IsConnected(); })) << "F5 did not connect";
    // Two more stream reads after connecting show that the receive loop is running before traffic
    // starts.
    const long reads = usbemu_stream_read_count(0);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return usbemu_stream_read_count(0) >= reads + 2; }));
    uint32_t ids[] = {0x123};
    // Steady traffic on one identifier, so the trace has more than 10 rows before detection
    // starts.
    usbemu_set_traffic(0, 500, ids, 1);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->GetTraceView()->GetCount() > 10; }));

    sim.Char(WXK_F7);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return dlg_->IsShown(); })) << "F7 did not show the dialog";
    // A paused trace drops rows, not the detection's result.
    ASSERT_TRUE(frame_->DispatchCommand(ID_TOGGLE_PAUSE));
    Click(dlg_->DetectButton());
    // While detection runs: the button reads as the stop label, the mode shows listening, and OK
    // is disabled.
    EXPECT_EQ(U8(dlg_->DetectButton()->GetLabel()), "停止");
    EXPECT_EQ(U8(dlg_->WorkModeChoice()->GetStringSelection()), "监听模式");
    EXPECT_FALSE(dlg_->OkButton()->IsEnabled());
    // Waits for the single row the emulator's detection produces.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return dlg_->DetectList()->GetItemCount() == 1; }));
    EXPECT_EQ(U8(dlg_->DetectList()->GetItemText(0, 0)), "100.000Kbps");
    EXPECT_EQ(U8(dlg_->DetectList()->GetItemText(0, 1)), "02C");
    EXPECT_EQ(U8(dlg_->DetectList()->GetItemText(0, 2)), "4");
    EXPECT_EQ(U8(dlg_->DetectList()->GetItemText(0, 3)), "3");
    // Once the result arrives, detection has ended on its own: the label is back and OK is enabled
    // again.
    EXPECT_EQ(U8(dlg_->DetectButton()->GetLabel()), "开始");
    EXPECT_TRUE(dlg_->OkButton()->IsEnabled());
    EXPECT_EQ(Ribbon(ID_COMBO_WORKMODE)->GetSelection(), 0);  // detection listens in the dialog only
    EXPECT_EQ(U8(dlg_->WorkModeChoice()->GetStringSelection()), "正常模式");  // and only while it runs

    // Picking the row switches the rate to the user's own timing and copies the prescaler and both
    // segments.
    dlg_->ClickDetectRow(0);
    EXPECT_EQ(U8(dlg_->BaudRateChoice()->GetStringSelection()), "自定义");
    EXPECT_EQ(U8(dlg_->BrpEdit()->GetValue()), "02C");
    EXPECT_EQ(U8(dlg_->Ts1Choice()->GetStringSelection()), "4 tq");
    EXPECT_EQ(U8(dlg_->Ts2Choice()->GetStringSelection()), "3 tq");

    // The dialog holds the focus, so the focus is moved back to the trace list before F6 is sent.
    frame_->Raise();
    frame_->GetTraceView()->GetListCtrl()->SetFocus();
    wxtest::PumpFor(100);
    sim.Char(WXK_F6);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !frame_->IsConnected(); })) << "F6 did not disconnect";
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().text, "成功关闭设备!");
}

// A button clicked with the mouse keeps the keyboard focus; when the command
// that follows disables it, the keys must still reach the frame.
TEST_F(ConnectGuiTest, KeysStillWorkWhenTheFocusedButtonIsDisabled)
{
    // Each case names the ribbon button, its page, and how the connection ends after the button's
    // command.
    struct Case {
        const char* name;
        int button;
        size_t page;  // of the ribbon
        // Ends the connection after the button was clicked.
        std::function<void(CMainFrame&, wxUIActionSimulator&)> disconnect;
    };
    const Case cases[] = {
        {"确定(Ctrl+E), then F6", ID_QUICK_SET_PARAM, 0,
         [](CMainFrame& f, wxUIActionSimulator& sim) {
             // Waits until the click's command has shown its box, then disconnects with F6 while
             // the clicked button still has the focus.
             ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 1; }))
                 << "the click did not set the parameters";
             EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().text, "设置成功!");
             sim.Char(WXK_F6);
             ASSERT_TRUE(wxtest::PumpUntil([&] { return !f.IsConnected(); })) << "F6 did not disconnect";
         }},
        // The update dialog's transfer ends with a restart of the adapter that
        // failed: the device is closed while the dialog is up.
        {"软件更新, the restart fails", ID_SOFT_UPGRADE, 1,
         [](CMainFrame& f, wxUIActionSimulator&) {
             // Not while the dialog's own loop runs inside this wait.
             auto dialogGone = [] {
                 // The dialog counts as gone once no top-level window is an update dialog.
                 for (wxWindow* w : wxTopLevelWindows)
                     if (dynamic_cast<CUpgradeDlgBase*>(w))
                         return false;
                 return true;
             };
             // Waits until both the disconnect and the dialog's closing have happened.
             ASSERT_TRUE(wxtest::PumpUntil([&] { return !f.IsConnected() && dialogGone(); }))
                 << "the dialog did not run";
             EXPECT_EQ(U8(f.GetMessagePaneText()), "设备断开，重新连接");
         }},
    };
    Open();
    frame_->Raise();
    wxRibbonBar* ribbon = nullptr;
    for (wxWindow* w : frame_->GetChildren())
        if (auto* r = dynamic_cast<wxRibbonBar*>(w))
            ribbon = r;
    ASSERT_NE(ribbon, nullptr);
    wxUIActionSimulator sim;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect();
        // The button must be on the active page to be visible and clickable.
        ribbon->SetActivePage(c.page);
        wxtest::PumpFor(100);
        wxWindow* button = frame_->FindWindow(WindowIdOf(c.button));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsEnabled());

        // The update dialog: its transfer ends as a failed restart does.
        wxTimer updateEnd;
        // Every 20 ms it looks for a modal update dialog. If one is found, it lends the device,
        // closes the session as a failed restart does, and ends the dialog. In the first case no
        // update dialog appears and the timer does nothing until it is stopped.
        updateEnd.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<CUpgradeDlgBase*>(w); d && d->IsModal()) {
                    // Stopped first, so that a later tick cannot repeat this while the modal loop
                    // unwinds.
                    updateEnd.Stop();
                    ASSERT_TRUE(frame_->LendDevice());
                    frame_->CloseDeviceSessionAskReconnect();
                    d->EndModal(wxID_CANCEL);
                }
        });
        updateEnd.Start(20);

        // A real pointer move and click, so the button takes the keyboard focus as it does for a
        // user.
        sim.MouseMove(Centre(button->GetScreenRect()));
        wxtest::PumpFor(50);
        sim.MouseClick();
        c.disconnect(*frame_, sim);
        updateEnd.Stop();
        wxtest::PumpFor(100);
        // The command's disconnect disabled the very button that holds the focus, which is the
        // state this test is about.
        EXPECT_FALSE(button->IsEnabled());

        // F5 is sent while focus sits on the disabled button and still has to reach the frame.
        sim.Char(WXK_F5);
        EXPECT_TRUE(wxtest::PumpUntil([&] { return frame_->IsConnected(); })) << "F5 after the disconnect did nothing";
        EXPECT_EQ(U8(frame_->GetMessagePaneText()), "");
        sim.Char(WXK_F6);
        EXPECT_TRUE(wxtest::PumpUntil([&] { return !frame_->IsConnected(); })) << "F6 did nothing";
        // Back to the first page, and the recorder is cleared, because the first case waits for a
        // box count of exactly 1.
        ribbon->SetActivePage(static_cast<size_t>(0));
        wxtest::MessageRecorder::Instance().Clear();
    }
}

// The strip's tools show their help in the message pane while the pointer is
// on them. Reconnecting with the connect tool after the device was lost must
// leave the pane empty when the pointer goes away, as F5 does.
TEST_F(ConnectGuiTest, ConnectToolAfterADisconnectLeavesTheMessagePaneEmpty)
{
    struct Case {
        const char* name;
        const char* message;
        std::function<void(CMainFrame&)> disconnect;
    };
    const Case cases[] = {
        {"device lost", "设备断开",
         [](CMainFrame& f) {
             // Reattached after the loss, so that the connect tool can open the adapter again.
             usbemu_detach(0);
             ASSERT_TRUE(wxtest::PumpUntil([&] { return !f.IsConnected(); }));
             usbemu_attach(0);
         }},
        {"update restart failed", "设备断开，重新连接",
         [](CMainFrame& f) {
             // Closes the session as a failed update restart does, after the device was lent.
             ASSERT_TRUE(f.LendDevice());
             f.CloseDeviceSessionAskReconnect();
         }},
    };
    Open();
    frame_->Raise();
    wxToolBar* strip = frame_->GetToolBar();
    ASSERT_NE(strip, nullptr);
    wxStatusBar* bar = frame_->GetStatusBar();
    // wx does not know where GTK put the tool, so its place is asked from GTK.
    const wxRect tool = ToolScreenRect(strip, strip->GetToolPos(ID_CONNECT_DEVICE));
    ASSERT_FALSE(tool.IsEmpty()) << "GTK does not tell where the connect tool is";
    // The centre of the trace list is away from every tool, so moving there ends the tool's help.
    const wxPoint away = Centre(frame_->GetTraceView()->GetListCtrl()->GetScreenRect());
    wxUIActionSimulator sim;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moved away first, so the pointer does not start a case resting on the connect tool.
        sim.MouseMove(away);
        Connect();
        c.disconnect(*frame_);
        // Field 0 of the status bar is the message pane, which now shows the case's loss text.
        ASSERT_EQ(U8(bar->GetStatusText(0)), c.message);

        sim.MouseMove(Centre(tool));
        // Hovering replaces the loss text with the tool's help.
        ASSERT_TRUE(wxtest::PumpUntil([&] { return U8(bar->GetStatusText(0)) == "连接通信设备"; }))
            << "no help of the connect tool: " << U8(bar->GetStatusText(0));
        sim.MouseClick();
        ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->IsConnected(); })) << "the click did not connect";
        EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().text, text::kDeviceStarted);
        sim.MouseMove(away);
        // Leaving the tool removes its help; the pause afterwards lets any restore of older text
        // happen.
        EXPECT_TRUE(wxtest::PumpUntil([&] { return U8(bar->GetStatusText(0)) != "连接通信设备"; }));
        wxtest::PumpFor(100);
        // The pane must be empty, not restored to the loss text it showed before the hover.
        EXPECT_EQ(U8(bar->GetStatusText(0)), "") << "a reconnected device shows a lost one";
        EXPECT_EQ(U8(frame_->GetMessagePaneText()), "");
        ExpectTracing();
        EXPECT_EQ(U8(bar->GetStatusText(0)), "");
        ASSERT_TRUE(frame_->DispatchCommand(ID_DISCONNECT_DEVICE));
        // Cleared so that the next case's Last() can only be its own connect box.
        wxtest::MessageRecorder::Instance().Clear();
    }
}

}  // namespace
