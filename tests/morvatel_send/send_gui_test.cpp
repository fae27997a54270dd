// The send dialog window in the main frame under Xvfb, over the real device
// library and the emulated adapter: F9, the first show, sending once, the
// buttons per mode, the masked fields, list files and the close.
#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bustracelistview.h"
#include "cansenddatadlg.h"
#include "filechooser.h"
#include "hexmaskedit.h"
#include "mainframefixture.h"
#include "mainfrm.h"
#include "pexadrindevicecalls.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "setparamdlg.h"
#include "settingsstore.h"
#include "usbemu.h"
#include "wxtest.h"
#include "../writefailure.h"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

// Converts to UTF-8 so that expectations, including the Chinese captions, can be written as plain
// byte strings.
std::string U8(const wxString& s) { return s.utf8_string(); }

// Transmit commands (0x42) the adapter received, as identifiers.
std::vector<uint32_t> TransmittedIds()
{
    // Walks adapter 0's command log. A command counts only if at least 6 bytes came back and its
    // first byte is 0x42.
    std::vector<uint32_t> ids;
    for (int i = 0; i < usbemu_log_count(0); ++i) {
        uint8_t buf[80];
        const int len = usbemu_log_get(0, i, buf, sizeof buf);
        if (len >= 6 && buf[0] == 0x42)
            ids.push_back(uint32_t(buf[2]) | uint32_t(buf[3]) << 8 | uint32_t(buf[4]) << 16 | uint32_t(buf[5]) << 24);
    }
    return ids;
}

// The length byte of every transmit command, in order.
std::vector<int> TransmittedDlcs()
{
    std::vector<int> dlcs;
    for (int i = 0; i < usbemu_log_count(0); ++i) {
        uint8_t buf[80];
        const int len = usbemu_log_get(0, i, buf, sizeof buf);
        // Nine bytes are needed, because the length sits at offset 8.
        if (len >= 9 && buf[0] == 0x42)
            dlcs.push_back(buf[8]);  // identifier, extended and remote flags, then the length
    }
    return dlcs;
}

// One key typed through the X server into `field` with [from, to) selected;
// returns once the key has been released there (a dropped key changes
// nothing, so the release is what says it was handled).
void TypeOverSelection(wxTextCtrl* field, long from, long to, int key)
{
    // The top window is raised and the focus awaited, because keys simulated through the X server
    // go to whichever window holds the keyboard focus.
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(field));
    top->Raise();
    field->SetFocus();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return wxWindow::FindFocus() == field; }, 20000)) << "no keyboard focus";
    wxtest::PumpFor(30);
    // The selection is set only once the field holds the focus, right before the key is sent.
    field->SetSelection(from, to);
    int released = 0;
    // Counts releases of the key. Skip lets the field's own key handling still run.
    auto onUp = [&](wxKeyEvent& e) {
        ++released;
        e.Skip();
    };
    field->Bind(wxEVT_KEY_UP, onUp);
    wxUIActionSimulator().Char(key);
    const bool done = wxtest::PumpUntil([&] { return released > 0; }, 20000);
    // The handler captures the local counter by reference, so it must be unbound before this
    // function returns.
    field->Unbind(wxEVT_KEY_UP, onUp);
    ASSERT_TRUE(done) << "the key never reached the field";
    wxtest::PumpFor(30);  // the rules' after-change work (CallAfter)
}

// Drops every trace item. It is used for the dialog built outside the main frame, where no trace
// view exists.
class NullTraceSink : public ITraceSink {
public:
    void AddTrace(CBUSTraceItem&) override {}
};

class SendGuiTest : public wxtest::MainFrameFixture {
protected:
    // Every file chooser request is recorded and answered with chosen_. An empty chosen_ is
    // treated by the dialog as a cancel, as the import test shows.
    void SetUp() override
    {
        MainFrameFixture::SetUp();
        SetFileChooserSink([this](const FileChooserRequest& r) {
            lastRequest_ = r;
            return chosen_;
        });
    }
    void TearDown() override
    {
        // The frame is closed before the chooser sink is cleared and before the fixture's own
        // teardown runs.
        CloseFrame();
        SetFileChooserSink({});
        MainFrameFixture::TearDown();
    }
    void Open()
    {
        // A fixed frame rectangle gives the centring check known numbers.
        OpenFrame(wxRect(100, 50, 1000, 760));
        // The send dialog exists as soon as the frame opens, still hidden.
        dlg_ = frame_->GetSendDlg();
        ASSERT_NE(dlg_, nullptr);
    }
    void Close()
    {
        CloseFrame();
        dlg_ = nullptr;
    }
    void ConnectAndShow()
    {
        Connect();
        // A failed assertion inside Connect only returns from Connect, so the fatal failure is
        // checked here before the dialog is shown.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(frame_->DispatchCommand(ID_SHOW_SEND_DLG));
        wxtest::PumpFor(30);
        ASSERT_TRUE(dlg_->IsShown());
    }
    template <class T>
    T* Ctrl(int id)
    {
        // Looks a control up by id. The cast yields null if the control is of another type.
        return dynamic_cast<T*>(dlg_->Control(id));
    }
    wxString Caption(int id) { return Ctrl<wxButton>(id)->GetLabel(); }
    bool Enabled(int id) { return dlg_->Control(id)->IsEnabled(); }
    // ChangeValue sets the text without sending a text-change event.
    void SetText(int id, const char* text) { Ctrl<wxTextCtrl>(id)->ChangeValue(wxString::FromUTF8(text)); }
    CCANSendDataDlg* dlg_ = nullptr;
    wxString chosen_;
    FileChooserRequest lastRequest_;
    // Device calls used only by the dialog built directly in the receive-trigger test.
    PexadrinDeviceCalls dev_;
};

TEST_F(SendGuiTest, HiddenUntilF9WhichCentresItAndLoadsTheFirstTime)
{
    Open();
    EXPECT_FALSE(dlg_->IsShown());
    EXPECT_EQ(U8(dlg_->GetTitle()), "CAN发送数据");
    // The command is refused while no device is connected.
    EXPECT_FALSE(frame_->DispatchCommand(ID_SHOW_SEND_DLG));  // only while connected
    // The list file is first created by the first show.
    EXPECT_FALSE(fs::exists(dir_ / "CANListPlugin.xml"));
    ConnectAndShow();
    EXPECT_TRUE(fs::exists(dir_ / "CANListPlugin.xml"));
    const wxRect f = frame_->GetRect();
    const wxRect d = dlg_->GetRect();
    // The dialog is centred on the frame. For example, a frame at x 100 with width 1000 and a
    // dialog 400 wide give x 400.
    EXPECT_EQ(d.x, f.x + (f.width - d.width) / 2);
    EXPECT_EQ(d.y, f.y + (f.height - d.height) / 2);
    EXPECT_EQ(U8(Ctrl<wxChoice>(CCANSendDataDlg::IDC_FRAME_TYPE)->GetStringSelection()), "标准帧");
    EXPECT_EQ(U8(Ctrl<wxChoice>(CCANSendDataDlg::IDC_FRAME_FORMAT)->GetStringSelection()), "数据帧");
    EXPECT_EQ(U8(dlg_->IdEdit()->GetValue()), "00000000");
    EXPECT_EQ(U8(dlg_->DataEdit()->GetValue()), "11 22 33 44 55 66 77 88");
    EXPECT_EQ(U8(Ctrl<wxTextCtrl>(CCANSendDataDlg::IDC_INTERVAL)->GetValue()), "20");
    // The repeat count field is hidden in this mode.
    EXPECT_FALSE(dlg_->Control(CCANSendDataDlg::IDC_TIMES)->IsShown());
    EXPECT_EQ(dlg_->ListCtrl()->GetColumnCount(), 11);
    EXPECT_EQ(U8(Caption(CCANSendDataDlg::IDC_SEND_NOW)), "立即发送");
    EXPECT_EQ(U8(Ctrl<wxBitmapButton>(CCANSendDataDlg::IDC_MOVE_UP)->GetToolTipText()), "上移");

    // Minimised: F9 brings it back.
    dlg_->Iconize(true);
    wxtest::PumpFor(30);
    ASSERT_TRUE(frame_->DispatchCommand(ID_SHOW_SEND_DLG));
    wxtest::PumpFor(30);
    EXPECT_FALSE(dlg_->IsIconized());
}

TEST_F(SendGuiTest, SendOnceAddsABlueSentRowAndTheMaskedFieldsReadAsTyped)
{
    Open();
    ConnectAndShow();
    CHexMaskEdit* id = dlg_->IdEdit();
    // From caret 0, '7', 'f' and 'F' overwrite the first three zeros, the 'f' is uppercased and
    // 'x' is refused, so the caret stops at 3.
    id->SetInsertionPoint(0);
    for (wxChar32 c : {U'7', U'f', U'F', U'x'})
        id->TypeChar(c);
    EXPECT_EQ(U8(id->GetValue()), "7FF00000");
    EXPECT_EQ(id->GetInsertionPoint(), 3);
    CHexMaskEdit* data = dlg_->DataEdit();
    data->SetInsertionPoint(2);  // on the blank: the digit goes after it
    data->TypeChar(U'A');
    EXPECT_EQ(U8(data->GetValue()), "11 A2 33 44 55 66 77 88");
    EXPECT_EQ(data->GetInsertionPoint(), 4);
    // The digit before caret 4 is cleared. The field's value then shows it as 0.
    data->Backspace();
    EXPECT_EQ(U8(data->GetValue()), "11 02 33 44 55 66 77 88");
    // A length of 2 limits the frame to the first two data bytes.
    SetText(CCANSendDataDlg::IDC_DLC, "2");

    // The sent row is added asynchronously, so the row count is taken first and waited on.
    const int rows = frame_->GetTraceView()->GetCount();
    dlg_->PressButton(CCANSendDataDlg::IDC_SEND_NOW);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->GetTraceView()->GetCount() > rows; }));
    EXPECT_EQ(TransmittedIds(), std::vector<uint32_t>{0});  // 7FF00000 masked to 11 bits
    CBUSTraceItem row;
    bool found = false;
    for (int i = rows; i < frame_->GetTraceView()->GetCount(); ++i) {
        frame_->GetTraceView()->GetItem(i, row);
        // Sent marks the frame this program sent. The loop keeps the first such row among the new
        // ones.
        if (row.Sent == 1) {
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(row.Direction, "发送");
    // Only the length's worth of bytes is shown, each followed by a space.
    EXPECT_EQ(row.Data, "11 02 ");
    EXPECT_EQ(U8(Caption(CCANSendDataDlg::IDC_SEND_NOW)), "立即发送");
}

// Keys typed through the X server reach the masked fields as a user's would.
TEST_F(SendGuiTest, TypedKeysOverwriteTheMaskedFields)
{
    Open();
    ConnectAndShow();
    // Unlike TypeOverSelection, this helper does not wait for the key release. Fixed pumps of 100
    // are relied on instead, and a backspace is written as '\b'.
    auto typeInto = [](wxTextCtrl* edit, long caret, const char* keys) {
        edit->GetParent()->Raise();
        edit->SetFocus();
        edit->SetInsertionPoint(caret);
        wxtest::PumpFor(100);
        wxUIActionSimulator sim;
        for (const char* k = keys; *k; ++k)
            sim.Char(*k == '\b' ? int(WXK_BACK) : int(*k));
        wxtest::PumpFor(100);
    };
    // 'z' is refused, so only "7f" lands, uppercased, over the leading zeros.
    typeInto(dlg_->IdEdit(), 0, "7fz");
    EXPECT_EQ(U8(dlg_->IdEdit()->GetValue()), "7F000000");
    // From the end of the text, two backspaces clear the last two digits, which read back as
    // zeros.
    typeInto(dlg_->DataEdit(), 23, "\b\b");
    EXPECT_EQ(U8(dlg_->DataEdit()->GetValue()), "11 22 33 44 55 66 77 00");

    // The prescaler of the bit-timing dialog is the same field: "3" at the
    // start reads 300.
    ASSERT_TRUE(frame_->DispatchCommand(ID_SHOW_PARAM_DLG));
    CSetParamDlg* param = frame_->GetParamDlg();
    param->BaudRateChoice()->SetSelection(16);
    // SetSelection alone sends no event, so the choice event is built and processed by hand. The
    // assertion below checks that choice 16 enables the prescaler field.
    wxCommandEvent ev(wxEVT_CHOICE, param->BaudRateChoice()->GetId());
    ev.SetEventObject(param->BaudRateChoice());
    ev.SetInt(16);
    param->BaudRateChoice()->ProcessWindowEvent(ev);
    ASSERT_TRUE(param->BrpEdit()->IsEnabled());
    // The field is reset to three zeros without an event before the key is typed.
    param->BrpEdit()->ChangeValue("000");
    typeInto(param->BrpEdit(), 0, "3");
    EXPECT_EQ(U8(param->BrpEdit()->GetValue()), "300");
    // The dialog's logic holds the same text as the field.
    EXPECT_EQ(param->Logic().Controls().brpText, "300");
}

// A refused key typed over a selection does nothing; a taken one replaces
// the selection by the field's rules.
TEST_F(SendGuiTest, KeysTypedOverASelection)
{
    Open();
    ConnectAndShow();
    using D = CCANSendDataDlg;
    struct Case {
        const char* what;
        wxTextCtrl* field;
        const char* text;
        long from, to;
        int key;
        const char* after;
    };
    // Plain text fields for the length, the interval and the frame count.
    wxTextCtrl* dlc = Ctrl<wxTextCtrl>(D::IDC_DLC);
    wxTextCtrl* interval = Ctrl<wxTextCtrl>(D::IDC_INTERVAL);
    wxTextCtrl* frames = Ctrl<wxTextCtrl>(D::IDC_FRAMES);
    const Case cases[] = {
        {"length, 9 refused", dlc, "8", 0, 1, '9', "8"},
        {"length, 3 taken", dlc, "8", 0, 1, '3', "3"},
        {"identifier, G refused", dlg_->IdEdit(), "FFFFFFFF", 0, 8, 'G', "FFFFFFFF"},
        {"identifier, digit over two", dlg_->IdEdit(), "FFFFFFFF", 2, 4, '1', "FF10FFFF"},
        {"data, blank refused", dlg_->DataEdit(), "11 22 33 44 55 66 77 88", 0, 5, ' ', "11 22 33 44 55 66 77 88"},
        {"interval, a refused", interval, "20", 0, 2, 'a', "20"},
        {"interval, minus refused", interval, "20", 0, 2, '-', "20"},
        {"frames, 7 taken", frames, "1", 0, 1, '7', "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the text without an event, then types one key over the selection.
        c.field->ChangeValue(c.text);
        TypeOverSelection(c.field, c.from, c.to, c.key);
        EXPECT_EQ(U8(c.field->GetValue()), c.after);
    }

    // The refused key left the length as it was: the next frame goes with 8.
    SetText(D::IDC_DLC, "8");
    TypeOverSelection(dlc, 0, 1, '9');
    SetText(D::IDC_FRAMES, "1");
    SetText(D::IDC_INTERVAL, "20");
    dlg_->PressButton(D::IDC_SEND_NOW);
    // Waits until the first transmit command reaches the adapter.
    ASSERT_TRUE(wxtest::PumpUntil([] { return !TransmittedDlcs().empty(); }, 20000));
    EXPECT_EQ(TransmittedDlcs(), std::vector<int>{8});
}

// Counts are shown as stored, however long, and stored back unchanged.
TEST_F(SendGuiTest, StoredCountsLongerThanTheTypingLimitShowAndStoreUnchanged)
{
    tTxSettingsRecord stored;
    // These counts are longer than the five characters the fields let a user type.
    stored.Entry.Frames = 0xFFFFFFFF;
    stored.Entry.Interval = 100000;
    stored.Entry.Times = 123456;
    stored.Entry.Dlc = 8;
    stored.ListTimes = 70000;
    // The record is written before the frame opens, so the first show loads it.
    ASSERT_TRUE(WriteProfileRecord(ini_, "TxInfo", "CANTxInfo", PackTxSettings(stored)));
    Open();
    ConnectAndShow();
    using D = CCANSendDataDlg;
    EXPECT_EQ(U8(Ctrl<wxTextCtrl>(D::IDC_FRAMES)->GetValue()), "4294967295");
    EXPECT_EQ(U8(Ctrl<wxTextCtrl>(D::IDC_INTERVAL)->GetValue()), "100000");
    EXPECT_EQ(U8(Ctrl<wxTextCtrl>(D::IDC_TIMES)->GetValue()), "123456");
    EXPECT_EQ(U8(Ctrl<wxTextCtrl>(D::IDC_LIST_TIMES)->GetValue()), "70000");

    // Close hides the dialog rather than destroying it, so dlg_ stays usable and the dialog is
    // shown again below.
    dlg_->Close();  // the title bar's close box: stores
    wxtest::PumpFor(30);
    ASSERT_FALSE(dlg_->IsShown());
    tTxSettingsBytes bytes{};
    ASSERT_TRUE(ReadProfileRecord(ini_, "TxInfo", "CANTxInfo", bytes));
    const tTxSettingsRecord again = UnpackTxSettings(bytes);
    EXPECT_EQ(again.Entry.Frames, 0xFFFFFFFFu);
    EXPECT_EQ(again.Entry.Interval, 100000u);
    EXPECT_EQ(again.Entry.Times, 123456u);
    EXPECT_EQ(again.ListTimes, 70000u);

    // Typing still stops at five characters in a field cleared by the user.
    wxTextCtrl* interval = Ctrl<wxTextCtrl>(D::IDC_INTERVAL);
    ASSERT_TRUE(frame_->DispatchCommand(ID_SHOW_SEND_DLG));
    wxtest::PumpFor(30);
    // The range from 0 to -1 is replaced by the typed '1', leaving just "1".
    TypeOverSelection(interval, 0, -1, '1');
    EXPECT_EQ(U8(interval->GetValue()), "1");
    // Five more '2's are typed. The fifth is refused at five characters, giving "12222".
    for (int i = 0; i < 5; ++i)
        TypeOverSelection(interval, interval->GetLastPosition(), interval->GetLastPosition(), '2');
    EXPECT_EQ(U8(interval->GetValue()), "12222");
}

// "上移" and "下移" carry each row's own selection; the moved row keeps the
// focus. A row deselected with Ctrl+click and moved stays deselected, so
// "删除" leaves it.
TEST_F(SendGuiTest, MovedRowsKeepTheirOwnSelection)
{
    Open();
    ConnectAndShow();
    using D = CCANSendDataDlg;
    // Four rows named r0 to r3 are added from the name field.
    for (int i = 0; i < 4; ++i) {
        Ctrl<wxTextCtrl>(D::IDC_NAME)->ChangeValue(wxString::Format("r%d", i));
        dlg_->PressButton(D::IDC_ADD_TO_LIST);
    }
    CSendListCtrl* list = dlg_->ListCtrl();
    ASSERT_EQ(list->GetItemCount(), 4);
    // The dialog is raised so that the simulated mouse clicks reach the list.
    dlg_->Raise();
    wxtest::PumpFor(100);
    // A click on row 1, then a Ctrl+click on it: deselected, focus kept. The
    // two clicks land apart, so they do not make a double click.
    auto clickRow = [&](long row, bool ctrl) {
        wxRect r;
        ASSERT_TRUE(list->GetItemRect(row, r));
        wxUIActionSimulator sim;
        // The Ctrl key is held only around the click itself.
        sim.MouseMove(list->ClientToScreen(wxPoint(r.x + (ctrl ? 80 : 20), r.y + r.height / 2)));
        wxtest::PumpFor(30);
        if (ctrl)
            sim.KeyDown(WXK_CONTROL);
        sim.MouseClick();
        if (ctrl)
            sim.KeyUp(WXK_CONTROL);
    };
    // Only the selected and focused bits are compared.
    auto state = [&](long row) { return list->GetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED); };
    clickRow(1, false);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return state(1) == (wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED); }, 20000));
    clickRow(1, true);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return state(1) == wxLIST_STATE_FOCUSED; }, 20000));
    ASSERT_EQ(list->GetSelectedItemCount(), 0);

    // With nothing selected, the focused row moves: r1 goes from row 1 to row 2, keeping the focus
    // but no selection.
    dlg_->PressButton(D::IDC_MOVE_DOWN);
    EXPECT_EQ(U8(list->GetItemText(2, 1)), "r1");
    EXPECT_EQ(state(2), wxLIST_STATE_FOCUSED);
    EXPECT_EQ(state(1), 0);
    EXPECT_EQ(list->GetSelectedItemCount(), 0);
    // With no row selected, delete removes nothing.
    dlg_->PressButton(D::IDC_DELETE);
    EXPECT_EQ(list->GetItemCount(), 4);

    // A selected row moves with its selection past a selected neighbour,
    // which keeps its own.
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    list->SetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);  // r2
    // The focused r2 moves up with its own state. r0 drops to row 1 still selected, and r1 stays
    // unselected at row 2.
    dlg_->PressButton(D::IDC_MOVE_UP);
    EXPECT_EQ(U8(list->GetItemText(0, 1)), "r2");
    EXPECT_EQ(state(0), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EXPECT_EQ(state(1), wxLIST_STATE_SELECTED);  // r0
    EXPECT_EQ(state(2), 0);                      // r1, still deselected
    // Delete removes the two selected rows, r2 and r0, leaving r1 and r3.
    dlg_->PressButton(D::IDC_DELETE);
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(U8(list->GetItemText(0, 1)), "r1");
    EXPECT_EQ(U8(list->GetItemText(1, 1)), "r3");
}

TEST_F(SendGuiTest, ButtonsFollowEachModeAndAnEndByItselfRestoresThem)
{
    Open();
    ConnectAndShow();
    using D = CCANSendDataDlg;
    // The list-editing buttons stay enabled while sending once, and are disabled while a list is
    // being sent.
    const int listEdit[] = {D::IDC_ADD_TO_LIST, D::IDC_CLEAR,       D::IDC_DELETE,   D::IDC_SAVE_LIST,
                            D::IDC_IMPORT_LIST, D::IDC_MOVE_UP, D::IDC_MOVE_DOWN};

    // A frame count of 0 keeps sending until stopped, as the wait for three transmits shows.
    SetText(D::IDC_FRAMES, "0");
    dlg_->PressButton(D::IDC_SEND_NOW);
    EXPECT_EQ(U8(Caption(D::IDC_SEND_NOW)), "停止");
    EXPECT_FALSE(Enabled(D::IDC_SEND_LIST));
    EXPECT_FALSE(Enabled(D::IDC_SEND_SELECTED));
    for (int b : listEdit)
        EXPECT_TRUE(Enabled(b));
    ASSERT_TRUE(wxtest::PumpUntil([] { return TransmittedIds().size() >= 3; }));
    dlg_->PressButton(D::IDC_SEND_NOW);
    EXPECT_EQ(U8(Caption(D::IDC_SEND_NOW)), "立即发送");
    EXPECT_TRUE(Enabled(D::IDC_SEND_LIST));

    SetText(D::IDC_FRAMES, "1");
    dlg_->PressButton(D::IDC_ADD_TO_LIST);
    dlg_->PressButton(D::IDC_ADD_TO_LIST);
    EXPECT_EQ(dlg_->ListCtrl()->GetItemCount(), 2);
    // A pass count of 0 keeps the list going until it is stopped by hand.
    SetText(D::IDC_LIST_TIMES, "0");
    dlg_->PressButton(D::IDC_SEND_LIST);
    EXPECT_EQ(U8(Caption(D::IDC_SEND_LIST)), "停止");
    EXPECT_FALSE(Enabled(D::IDC_SEND_NOW));
    EXPECT_FALSE(Enabled(D::IDC_SEND_SELECTED));
    for (int b : listEdit)
        EXPECT_FALSE(Enabled(b));
    dlg_->PressButton(D::IDC_SEND_LIST);
    EXPECT_EQ(U8(Caption(D::IDC_SEND_LIST)), "发送列表");
    for (int b : listEdit)
        EXPECT_TRUE(Enabled(b));

    // One selected row, one pass: the mode ends by itself one interval later.
    SetText(D::IDC_LIST_TIMES, "1");
    dlg_->ListCtrl()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    dlg_->PressButton(D::IDC_SEND_SELECTED);
    EXPECT_EQ(U8(Caption(D::IDC_SEND_SELECTED)), "停止");
    EXPECT_FALSE(Enabled(D::IDC_SEND_NOW));
    EXPECT_FALSE(Enabled(D::IDC_SEND_LIST));
    // Waits for the caption to come back on its own once the single pass ends.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return U8(Caption(D::IDC_SEND_SELECTED)) == "发送选中的项"; }));
    EXPECT_TRUE(Enabled(D::IDC_SEND_NOW));
    for (int b : listEdit)
        EXPECT_TRUE(Enabled(b));

    // A double click on a row starts selected sending as the button does.
    SetText(D::IDC_LIST_TIMES, "0");
    // A second double click stops the sending again.
    dlg_->DoubleClickRow(1);
    EXPECT_EQ(U8(Caption(D::IDC_SEND_SELECTED)), "停止");
    dlg_->DoubleClickRow(1);
    EXPECT_EQ(U8(Caption(D::IDC_SEND_SELECTED)), "发送选中的项");
}

TEST_F(SendGuiTest, EscapeStopsStoresAndHidesAndTheNextShowReloads)
{
    Open();
    ConnectAndShow();
    using D = CCANSendDataDlg;
    SetText(D::IDC_FRAMES, "0");
    // Frames 0 keeps sending running, and interval 150 is the value the reload must bring back.
    SetText(D::IDC_INTERVAL, "150");
    Ctrl<wxTextCtrl>(D::IDC_NAME)->ChangeValue("abc");
    dlg_->PressButton(D::IDC_ADD_TO_LIST);
    dlg_->PressButton(D::IDC_SEND_NOW);
    ASSERT_EQ(dlg_->Logic().Engine().Mode(), SendMode::Periodic);

    // Escape is delivered as a char hook event straight to the dialog.
    wxKeyEvent esc(wxEVT_CHAR_HOOK);
    esc.m_keyCode = WXK_ESCAPE;
    esc.SetEventObject(dlg_);
    dlg_->ProcessWindowEvent(esc);
    wxtest::PumpFor(30);
    EXPECT_FALSE(dlg_->IsShown());
    EXPECT_EQ(dlg_->Logic().Engine().Mode(), SendMode::Idle);
    EXPECT_EQ(U8(Caption(D::IDC_SEND_NOW)), "立即发送");
    tTxSettingsBytes rec{};
    EXPECT_TRUE(ReadProfileRecord(ini_, "TxInfo", "CANTxInfo", rec));

    // Changes made while the dialog is hidden are discarded: the next show reloads interval 150
    // and the one stored row.
    SetText(D::IDC_INTERVAL, "5");
    dlg_->Logic().ClearList();
    ASSERT_TRUE(frame_->DispatchCommand(ID_SHOW_SEND_DLG));
    EXPECT_EQ(U8(Ctrl<wxTextCtrl>(D::IDC_INTERVAL)->GetValue()), "150");
    EXPECT_EQ(dlg_->ListCtrl()->GetItemCount(), 1);
    EXPECT_EQ(U8(dlg_->ListCtrl()->GetItemText(0, 1)), "abc");
    EXPECT_EQ(U8(Ctrl<wxTextCtrl>(D::IDC_NAME)->GetValue()), "abc");
}

TEST_F(SendGuiTest, SaveAndImportGoThroughTheFileChooser)
{
    Open();
    ConnectAndShow();
    using D = CCANSendDataDlg;
    for (int i = 0; i < 3; ++i)
        dlg_->PressButton(D::IDC_ADD_TO_LIST);
    // The chosen name has no extension, and the save adds ".sl".
    chosen_ = wxString::FromUTF8((dir_ / "mine").string());
    dlg_->PressButton(D::IDC_SAVE_LIST);
    EXPECT_TRUE(lastRequest_.save);
    EXPECT_EQ(U8(lastRequest_.wildcard), "发送列表文件(*.sl)|*.sl");
    EXPECT_TRUE(fs::exists(dir_ / "mine.sl"));

    dlg_->PressButton(D::IDC_CLEAR);
    EXPECT_EQ(dlg_->ListCtrl()->GetItemCount(), 0);
    chosen_ = wxString::FromUTF8((dir_ / "mine.sl").string());
    dlg_->PressButton(D::IDC_IMPORT_LIST);
    EXPECT_FALSE(lastRequest_.save);
    EXPECT_EQ(dlg_->ListCtrl()->GetItemCount(), 3);
    // Column 0 shows the row's position and column 6 its data bytes.
    EXPECT_EQ(U8(dlg_->ListCtrl()->GetItemText(2, 0)), "2");
    EXPECT_EQ(U8(dlg_->ListCtrl()->GetItemText(2, 6)), "11 22 33 44 55 66 77 88 ");

    // An empty answer is a cancel, and the list is left as it was.
    chosen_.clear();  // cancelled: nothing
    dlg_->PressButton(D::IDC_IMPORT_LIST);
    EXPECT_EQ(dlg_->ListCtrl()->GetItemCount(), 3);

    // A file that gives no list is told about, through the program's box.
    wxtest::MessageRecorder::Instance().Clear();
    // Importing a file that does not exist shows one message box naming the file.
    const std::string missing = (dir_ / "missing.sl").string();
    chosen_ = wxString::FromUTF8(missing);
    dlg_->PressButton(D::IDC_IMPORT_LIST);
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Texts(),
              std::vector<std::string>{"无法导入发送列表文件 " + missing + "！"});
    EXPECT_EQ(dlg_->ListCtrl()->GetItemCount(), 3);

    // Delete the selected middle row; move the focused row down.
    dlg_->ListCtrl()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Deleting the selected middle row leaves two rows with none selected.
    dlg_->PressButton(D::IDC_DELETE);
    EXPECT_EQ(dlg_->ListCtrl()->GetItemCount(), 2);
    EXPECT_EQ(dlg_->ListCtrl()->GetSelectedItemCount(), 0);
    dlg_->ListCtrl()->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    dlg_->PressButton(D::IDC_MOVE_DOWN);
    // The moved row carries both the focus and the selection to row 1.
    EXPECT_EQ(dlg_->ListCtrl()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), 1);
    EXPECT_EQ(dlg_->ListCtrl()->GetItemState(1, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    EXPECT_EQ(dlg_->ListCtrl()->GetItemState(0, wxLIST_STATE_SELECTED), 0);
}

TEST_F(SendGuiTest, ClosingTheProgramWhileSendingStopsBeforeStoringAndTransmitsNoMore)
{
    Open();
    ConnectAndShow();
    SetText(CCANSendDataDlg::IDC_FRAMES, "0");
    SetText(CCANSendDataDlg::IDC_INTERVAL, "10");
    dlg_->PressButton(CCANSendDataDlg::IDC_SEND_NOW);
    // At least three transmits show that periodic sending is running before the frame closes.
    ASSERT_TRUE(wxtest::PumpUntil([] { return TransmittedIds().size() >= 3; }));
    Close();
    const std::size_t sent = TransmittedIds().size();
    // Pumping further must add no transmit commands once the frame has closed.
    wxtest::PumpFor(60);
    EXPECT_EQ(TransmittedIds().size(), sent);
    tTxSettingsBytes rec{};
    // The settings record and the list file are both stored after sending has stopped.
    EXPECT_TRUE(ReadProfileRecord(ini_, "TxInfo", "CANTxInfo", rec));
    EXPECT_TRUE(fs::exists(dir_ / "CANListPlugin.xml"));
}

// A full settings folder: two rows added to a list of 200, the dialog
// closed, shown again, then the program closed.
TEST_F(SendGuiTest, AStoreThatFailsIsToldOnceAndTheEntriesStayForTheSession)
{
    using D = CCANSendDataDlg;
    Open();
    Connect();
    // Waits until the dialog is actually on screen, rather than just shown.
    ShowAndWaitMapped(ID_SHOW_SEND_DLG, dlg_);
    for (int i = 0; i < 200; ++i)
        dlg_->PressButton(D::IDC_ADD_TO_LIST);
    // Closing stores the 200 rows while storing still works. The file snapshots below are taken
    // after this.
    dlg_->Close();
    ShowAndWaitMapped(ID_SHOW_SEND_DLG, dlg_);
    ASSERT_EQ(dlg_->ListCtrl()->GetItemCount(), 200);
    const std::string xml = (dir_ / "CANListPlugin.xml").string();
    auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string xmlBefore = contents(xml);
    const std::string iniBefore = contents(ini_);
    wxtest::MessageRecorder::Instance().Clear();

    // This guard lasts until the end of the test, so it also covers the program's close.
    writefailure::FilesCannotGrow full;
    ASSERT_TRUE(full.Active());
    SetText(D::IDC_INTERVAL, "77");
    dlg_->PressButton(D::IDC_ADD_TO_LIST);
    dlg_->PressButton(D::IDC_ADD_TO_LIST);
    dlg_->Close();
    // A single message names both files, each followed by the same reason.
    const std::string reason = "\n文件操作失败的原因是:" + writefailure::FilesCannotGrow::Reason();
    const std::string told =
        "无法保存设置文件 " + ini_ + "！" + reason + "\n无法保存发送列表文件 " + xml + "！" + reason;
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Texts(), std::vector<std::string>{told});

    ShowAndWaitMapped(ID_SHOW_SEND_DLG, dlg_);
    // The unstored entries stay for the session: 202 rows and interval 77.
    EXPECT_EQ(dlg_->ListCtrl()->GetItemCount(), 202);
    EXPECT_EQ(U8(Ctrl<wxTextCtrl>(D::IDC_INTERVAL)->GetValue()), "77");

    wxtest::MessageRecorder::Instance().Clear();
    // Closing the program shows the same message once more, and leaves both files as they were.
    EXPECT_EQ(CloseFrameRecordingBoxes(), std::vector<std::string>{told});
    dlg_ = nullptr;
    EXPECT_EQ(contents(xml), xmlBefore);
    EXPECT_EQ(contents(ini_), iniBefore);
}

TEST_F(SendGuiTest, DisconnectStopsSending)
{
    Open();
    ConnectAndShow();
    SetText(CCANSendDataDlg::IDC_FRAMES, "0");
    dlg_->PressButton(CCANSendDataDlg::IDC_SEND_NOW);
    // Disconnecting stops the running periodic sending.
    ASSERT_TRUE(frame_->DispatchCommand(ID_DISCONNECT_DEVICE));
    EXPECT_EQ(dlg_->Logic().Engine().Mode(), SendMode::Idle);
    EXPECT_EQ(U8(Caption(CCANSendDataDlg::IDC_SEND_NOW)), "立即发送");
}

TEST_F(SendGuiTest, ReceiveTriggerModeHasItsTitleHidesSendNowAndStoresWhenHidden)
{
    NullTraceSink sink;
    std::atomic<bool> pause{false}, showSent{true};
    // The dialog is built directly with its own sink and flags, outside the main frame.
    auto* dlg = new CCANSendDataDlg(dev_, sink, pause, showSent, ini_, (dir_ / "CANListPlugin.xml").string());
    // Created with true, the dialog takes the receive-trigger title and hides the send-now button,
    // as checked below.
    ASSERT_TRUE(dlg->Create(wxtest::HostFrame(), true));
    dlg->Show();
    wxtest::PumpFor(30);
    EXPECT_EQ(U8(dlg->GetTitle()), "CAN接收触发-发送数据");
    EXPECT_FALSE(dlg->Control(CCANSendDataDlg::IDC_SEND_NOW)->IsShown());
    // Hiding stores the settings under the receive-trigger section and key.
    dlg->Hide();
    tTxSettingsBytes rec{};
    EXPECT_TRUE(ReadProfileRecord(ini_, "RcvTrgTxInfo", "CANRcvTrgTxInfo", rec));
    dlg->Destroy();
    // Destroy leaves the deletion of a top-level window pending, so pending events are pumped to
    // carry it out.
    wxtest::PumpPending();
}

}  // namespace
