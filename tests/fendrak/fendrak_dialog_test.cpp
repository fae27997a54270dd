// The real demo dialog on a virtual display against the emulated adapter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "apppaths.h"
#include "appdata.h"
#include "bustracelistview.h"
#include "fendrakdlg.h"
#include "fendrakmsg.h"
#include "settingsstore.h"
#include "usbemu.h"
#include "wxtest.h"

namespace fs = std::filesystem;

namespace {

// Converts to a UTF-8 std::string so that values compare directly with the UTF-8 literals used
// throughout the tests.
std::string Utf8(const wxString& s)
{
    return std::string(s.utf8_str().data());
}

// Each test gets a fresh temporary application folder that holds an AppInfo subfolder. Message
// boxes go to the recorder instead of the screen, and the emulated adapter starts closed and
// reset.
class FendrakDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing X's in place, so the template must be a writable array,
        // not a string literal.
        char tmpl[] = "/tmp/fendrak_dialog_XXXXXX";
        dir_ = mkdtemp(tmpl);
        // Settings are read and written only while AppInfo exists;
        // NoAppInfoFolderMeansDefaultsAndNothingWritten removes it to check the other case.
        fs::create_directory(dir_ / "AppInfo");
        SetAppDirForTesting(dir_.string());
        SetMessageSink(wxtest::MessageRecorder::Instance().Sink());
        // Closes any device a previous test left open, then resets the emulator's counters and
        // streams.
        CAN_USB_CloseDevice();
        usbemu_reset();
    }
    void TearDown() override
    {
        // The dialog is closed before the folder is removed, because closing writes the settings
        // file into that folder.
        if (dlg_)
            CloseDialog();
        SetMessageSink({});
        SetAppDirForTesting("");
        fs::remove_all(dir_);
    }

    // Builds the dialog under the shared host frame and shows it. The 50 ms pump lets the initial
    // layout and start-up events run before the test inspects controls.
    CFendrakDlg* OpenDialog()
    {
        dlg_ = new CFendrakDlg(wxtest::HostFrame(), device_);
        EXPECT_TRUE(dlg_->IsReady());
        dlg_->Show();
        wxtest::PumpFor(50);
        return dlg_;
    }
    // The pointer is forgotten right after Close; the pump lets the events queued by closing run
    // to completion.
    void CloseDialog()
    {
        dlg_->Close();
        dlg_ = nullptr;
        wxtest::PumpFor(20);
    }

    // Finds a child by id and downcasts it. A missing control, or one of another type, records a
    // failure and returns null.
    template <class T>
    T* Ctrl(int id)
    {
        auto* w = dynamic_cast<T*>(dlg_->FindWindow(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    // Sends the button event straight to the button instead of simulating the mouse. A command
    // event propagates up to the dialog's handler.
    void Click(int id)
    {
        wxCommandEvent ev(wxEVT_BUTTON, id);
        ev.SetEventObject(Ctrl<wxButton>(id));
        Ctrl<wxButton>(id)->ProcessWindowEvent(ev);
    }
    bool Enabled(int id) { return Ctrl<wxWindow>(id)->IsEnabled(); }

    fs::path dir_;
    CPexadrinDevice device_;
    CFendrakDlg* dlg_ = nullptr;
};

}  // namespace

TEST_F(FendrakDialog, StartsWithItsDefaults)
{
    OpenDialog();
    EXPECT_EQ(Utf8(dlg_->GetTitle()), "Fendrak");
    EXPECT_EQ(Utf8(Ctrl<wxButton>(CFendrakDlg::IDC_OPEN)->GetLabel()), "打开设备");
    EXPECT_EQ(Utf8(Ctrl<wxChoice>(CFendrakDlg::IDC_BAUDRATE)->GetStringSelection()), "100 Kbps");
    // The rate list holds sixteen entries, one for each rate in the table.
    EXPECT_EQ(Ctrl<wxChoice>(CFendrakDlg::IDC_BAUDRATE)->GetCount(), 16u);
    EXPECT_EQ(Utf8(Ctrl<wxChoice>(CFendrakDlg::IDC_WORKMODE)->GetStringSelection()), "正常模式");
    EXPECT_EQ(Utf8(Ctrl<wxChoice>(CFendrakDlg::IDC_RESISTOR)->GetStringSelection()), "140Ω");
    EXPECT_EQ(Utf8(Ctrl<wxChoice>(CFendrakDlg::IDC_FRAMETYPE)->GetStringSelection()), "标准帧");
    EXPECT_EQ(Utf8(Ctrl<wxChoice>(CFendrakDlg::IDC_FRAMEFORMAT)->GetStringSelection()), "数据帧");
    EXPECT_EQ(Utf8(Ctrl<wxTextCtrl>(CFendrakDlg::IDC_ID)->GetValue()), "00000001");
    EXPECT_EQ(Utf8(Ctrl<wxTextCtrl>(CFendrakDlg::IDC_DLC)->GetValue()), "8");
    EXPECT_EQ(Utf8(Ctrl<wxTextCtrl>(CFendrakDlg::IDC_DATA)->GetValue()), "11 22 33 44 55 66 77 88");
    EXPECT_TRUE(Enabled(CFendrakDlg::IDC_OPEN));
    EXPECT_TRUE(Enabled(CFendrakDlg::IDC_CLEAR));
    for (int id : {CFendrakDlg::IDC_CLOSE, CFendrakDlg::IDC_SETPARAM, CFendrakDlg::IDC_SETRES, CFendrakDlg::IDC_SEND})
        EXPECT_FALSE(Enabled(id)) << id;

    // The trace list lies over the placeholder.
    auto* view = Ctrl<CBUSTraceListView>(CFendrakDlg::IDC_TRACE);
    // The trace view takes exactly the rectangle of its placeholder control.
    EXPECT_EQ(view->GetRect(), Ctrl<wxWindow>(CFendrakDlg::IDC_TRACE_PLACE)->GetRect());
    EXPECT_TRUE(view->IsShown());
}

TEST_F(FendrakDialog, OpenSendSeeTheRowsAndCloseStoresTheSettings)
{
    OpenDialog();
    Ctrl<wxChoice>(CFendrakDlg::IDC_WORKMODE)->SetSelection(1);  // self-test: sent frames come back
    Click(CFendrakDlg::IDC_OPEN);
    // The library empties the stream when its reader starts; send after that.
    ASSERT_TRUE(wxtest::PumpUntil([] { return usbemu_stream_read_count(0) >= 1; }));

    auto& rec = wxtest::MessageRecorder::Instance();
    // Opening shows exactly one message box: the success text with the dialog title as caption.
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Last().text, "成功启动设备!");
    EXPECT_EQ(rec.Last().caption, "Fendrak");
    EXPECT_FALSE(Enabled(CFendrakDlg::IDC_OPEN));
    EXPECT_TRUE(Enabled(CFendrakDlg::IDC_SEND));

    Click(CFendrakDlg::IDC_SEND);
    auto* view = Ctrl<CBUSTraceListView>(CFendrakDlg::IDC_TRACE);
    // Self-test mode echoes the frame, so the view collects two rows: the sent one and the
    // received one.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return view->GetCount() >= 2; }));
    // The list publishes its rows on its own timer.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return view->GetListCtrl()->GetItemCount() >= 2; }));
    wxtest::PumpFor(60);  // nothing more arrives

    CBUSTraceItem row;
    ASSERT_EQ(view->GetItem(0, row), 0);
    EXPECT_EQ(row.Direction, "发送");
    // The trace row writes a blank after every byte, including the last; the edit field does not.
    EXPECT_EQ(row.Data, "11 22 33 44 55 66 77 88 ");
    // Sent rows are drawn in blue (0, 0, 225) and received rows in black.
    EXPECT_EQ(view->GetListCtrl()->GetRowTextColour(0), wxColour(0, 0, 225));
    ASSERT_EQ(view->GetItem(1, row), 1);
    EXPECT_EQ(row.Direction, "接收");
    EXPECT_EQ(view->GetListCtrl()->GetRowTextColour(1), *wxBLACK);
    EXPECT_EQ(view->GetListCtrl()->GetItemCount(), 2);
    // Setting FENDRAK_TEST_SCREENSHOT to a file path saves a PNG of the dialog in this state.
    if (const char* shot = std::getenv("FENDRAK_TEST_SCREENSHOT"))
        wxtest::SaveWindowPng(dlg_, shot);

    // ChangeValue raises no change event, so the field's relayout rule does not run. The text is
    // stored as it is and decodes to 0xABCD.
    Ctrl<wxTextCtrl>(CFendrakDlg::IDC_ID)->ChangeValue("0000ABCD");
    CloseDialog();

    // Closing the dialog also leaves the emulated device with no open handle.
    EXPECT_EQ(usbemu_open_count(0), 0);
    tAppData stored;
    ASSERT_TRUE(LoadAppData((dir_ / "AppInfo" / "AppData.ini").string(), stored));
    EXPECT_EQ(stored.WorkMode, 1);
    EXPECT_EQ(stored.ID, 0xABCDu);

    // A new start shows what was stored.
    OpenDialog();
    EXPECT_EQ(Ctrl<wxChoice>(CFendrakDlg::IDC_WORKMODE)->GetSelection(), 1);
    EXPECT_EQ(Utf8(Ctrl<wxTextCtrl>(CFendrakDlg::IDC_ID)->GetValue()), "0000ABCD");
    // After a restart the data field shows the stored bytes in the trace form, trailing blank
    // included.
    EXPECT_EQ(Utf8(Ctrl<wxTextCtrl>(CFendrakDlg::IDC_DATA)->GetValue()), "11 22 33 44 55 66 77 88 ");
}

TEST_F(FendrakDialog, LengthOutsideZeroToEightIsRefusedAndTheFieldSelected)
{
    OpenDialog();
    Click(CFendrakDlg::IDC_OPEN);
    auto& rec = wxtest::MessageRecorder::Instance();
    // Drops the success box from opening, so only the refusal is counted.
    rec.Clear();
    auto* dlc = Ctrl<wxTextCtrl>(CFendrakDlg::IDC_DLC);
    dlc->ChangeValue("88");
    // Moves focus off the length field first, so the test can see that the refusal puts focus back
    // on it.
    Ctrl<wxButton>(CFendrakDlg::IDC_SEND)->SetFocus();
    wxtest::PumpFor(30);

    Click(CFendrakDlg::IDC_SEND);
    wxtest::PumpFor(30);
    EXPECT_EQ(rec.Texts(), std::vector<std::string>{"请输入一个介于 0 和 8 之间的整数。"});
    EXPECT_EQ(rec.Last().caption, "Fendrak");
    EXPECT_EQ(wxWindow::FindFocus(), dlc);
    long from = -1, to = -1;
    dlc->GetSelection(&from, &to);
    // All of "88", characters 0 to 2, is selected, so the next key replaces it.
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 2);
    // The refused length sends nothing.
    EXPECT_EQ(Ctrl<CBUSTraceListView>(CFendrakDlg::IDC_TRACE)->GetCount(), 0);

    // Once corrected, the frame goes out with the new length.
    dlc->ChangeValue("2");
    Click(CFendrakDlg::IDC_SEND);
    auto* view = Ctrl<CBUSTraceListView>(CFendrakDlg::IDC_TRACE);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return view->GetCount() >= 1; }));
    CBUSTraceItem row;
    ASSERT_EQ(view->GetItem(0, row), 0);
    // Length 2 sends only the first two of the eight data bytes.
    EXPECT_EQ(row.Data, "11 22 ");
}

TEST_F(FendrakDialog, StoredIndexesAreClampedWhenShown)
{
    // Starts from the encoding of a default record, so only the three bytes changed below differ.
    std::array<uint8_t, kAppDataSize> bytes = EncodeAppData(tAppData{});
    bytes[1] = 20;   // rate
    bytes[2] = 11;   // resistor
    bytes[10] = 12;  // length
    ASSERT_TRUE(WriteProfileRecord(AppDataPath(), kAppDataSection, kAppDataKey, bytes));
    OpenDialog();
    EXPECT_EQ(Utf8(Ctrl<wxChoice>(CFendrakDlg::IDC_BAUDRATE)->GetStringSelection()), "100 Kbps");
    EXPECT_EQ(Utf8(Ctrl<wxChoice>(CFendrakDlg::IDC_RESISTOR)->GetStringSelection()), "140Ω");
    EXPECT_EQ(Utf8(Ctrl<wxTextCtrl>(CFendrakDlg::IDC_DLC)->GetValue()), "8");
    // The session's timing follows the clamped rate as well, not the stored index 20.
    EXPECT_EQ(dlg_->Session().CurrentTiming().BRP, 44);
}

TEST_F(FendrakDialog, NoAppInfoFolderMeansDefaultsAndNothingWritten)
{
    fs::remove_all(dir_ / "AppInfo");
    OpenDialog();
    // Index 7 is the 100 Kbps default that StartsWithItsDefaults checks.
    EXPECT_EQ(Ctrl<wxChoice>(CFendrakDlg::IDC_BAUDRATE)->GetSelection(), 7);
    CloseDialog();
    EXPECT_FALSE(fs::exists(dir_ / "AppInfo"));
    // Not finding the folder and not writing settings both pass silently, with no message box.
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Count(), 0u);
}

TEST_F(FendrakDialog, EditFieldsKeepTheirLayoutAfterAPaste)
{
    OpenDialog();
    auto* data = Ctrl<wxTextCtrl>(CFendrakDlg::IDC_DATA);
    // SetValue raises a change event, unlike ChangeValue, so the layout rule runs. The data field
    // is padded to eight bytes with 00 and spaced, and the identifier is padded on the right with
    // zeros to eight digits.
    data->SetValue("1122334455");  // a paste: not filtered, laid out again
    // The wait result is not asserted; if the relayout never happens, the EXPECT below reports it.
    wxtest::PumpUntil([&] { return data->GetValue() != "1122334455"; }, 2000);
    EXPECT_EQ(Utf8(data->GetValue()), "11 22 33 44 55 00 00 00");
    auto* id = Ctrl<wxTextCtrl>(CFendrakDlg::IDC_ID);
    id->SetValue("7ff");
    wxtest::PumpUntil([&] { return id->GetValue() != "7ff"; }, 2000);
    EXPECT_EQ(Utf8(id->GetValue()), "7ff00000");
}

TEST_F(FendrakDialog, LibraryMessagesAreShownOnTheUserInterfaceThread)
{
    OpenDialog();
    std::thread worker([] { FendrakLibraryMessage("设备已断开"); });
    worker.join();
    // The worker's message is queued, not shown on the worker thread, so nothing is recorded until
    // the event loop runs.
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Count(), 0u);  // not from the worker itself
    ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 1; }));
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().text, "设备已断开");
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().caption, "Fendrak");
}

namespace {

// Answers the about box instead of showing it, noting what it holds.
class AboutBoxCatcher : public wxModalDialogHook {
public:
    // Registering in the constructor and unregistering in the destructor tie the hook's effect to
    // this object's scope.
    AboutBoxCatcher() { Register(); }
    ~AboutBoxCatcher() override { Unregister(); }

    std::string title, text, button;
    // Counts how many modal dialogs reached the hook.
    int shown = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++shown;
        title = Utf8(dialog->GetTitle());
        // Joins the labels of every static text child in child order, and keeps the label of the
        // OK button.
        for (wxWindow* child : dialog->GetChildren()) {
            if (auto* st = dynamic_cast<wxStaticText*>(child))
                text += Utf8(st->GetLabel());
            if (auto* b = dynamic_cast<wxButton*>(child); b && b->GetId() == wxID_OK)
                button = Utf8(b->GetLabel());
        }
        // Returning a value other than wxID_NONE keeps wxWidgets from showing the dialog, and
        // ShowModal returns this value.
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

}  // namespace

TEST_F(FendrakDialog, AboutEntryOpensTheAboutBox)
{
    OpenDialog();
    AboutBoxCatcher catcher;
    // Sends the menu command directly to the dialog; the catcher must already exist when it
    // arrives.
    wxCommandEvent ev(wxEVT_MENU, CFendrakDlg::IDM_ABOUTBOX);
    dlg_->ProcessWindowEvent(ev);
    EXPECT_EQ(catcher.shown, 1);
    EXPECT_EQ(catcher.title, "关于 Fendrak");
    EXPECT_EQ(catcher.text, "Fendrak，1.0 版");
    EXPECT_EQ(catcher.button, "确定");
}


TEST_F(FendrakDialog, TypedKeysFollowTheFieldRules)
{
    OpenDialog();
    auto* data = Ctrl<wxTextCtrl>(CFendrakDlg::IDC_DATA);
    auto* id = Ctrl<wxTextCtrl>(CFendrakDlg::IDC_ID);
    auto* dlc = Ctrl<wxTextCtrl>(CFendrakDlg::IDC_DLC);
    wxUIActionSimulator sim;
    // Focuses the field, places the caret, then simulates each key in turn, with '\b' standing for
    // backspace.
    auto typeInto = [&](wxTextCtrl* field, long caret, const char* keys) {
        field->SetFocus();
        wxtest::PumpFor(30);
        field->SetInsertionPoint(caret);
        for (const char* k = keys; *k; ++k) {
            const wxString before = field->GetValue();
            if (*k == '\b')
                sim.Char(WXK_BACK);
            else
                sim.Char(*k);
            // A key that changes the text is done once its change rule has
            // run; a dropped key gets a moment to show it changes nothing.
            wxtest::PumpUntil([&] { return field->GetValue() != before; }, 300);
            wxtest::PumpFor(30);
        }
    };

    typeInto(data, 2, "f");  // in front of a blank: the digit goes behind it
    EXPECT_EQ(Utf8(data->GetValue()), "11 f2 23 34 45 56 67 78");
    // The caret ends after the typed digit, which lies past the blank.
    EXPECT_EQ(data->GetInsertionPoint(), 4);

    typeInto(data, 0, "a");
    // The typed digit is inserted and every later digit shifts right by one; the last digit falls
    // off the end.
    EXPECT_EQ(Utf8(data->GetValue()), "a1 1f 22 33 44 55 66 77");
    EXPECT_EQ(data->GetInsertionPoint(), 1);

    typeInto(data, 3, "\b");  // behind a blank: the digit in front of it goes
    EXPECT_EQ(Utf8(data->GetValue()), "a1 f2 23 34 45 56 67 70");
    EXPECT_EQ(data->GetInsertionPoint(), 1);

    typeInto(data, 0, "g ");  // not hexadecimal: dropped
    EXPECT_EQ(Utf8(data->GetValue()), "a1 f2 23 34 45 56 67 70");

    typeInto(id, 0, "7");
    // The digit is inserted at position 0 and the identifier stays at eight digits, so the
    // trailing 1 falls off.
    EXPECT_EQ(Utf8(id->GetValue()), "70000000");
    typeInto(id, 8, "1");
    // With the caret at the end of a full identifier, the typed digit is dropped.
    EXPECT_EQ(Utf8(id->GetValue()), "70000000");

    dlc->ChangeValue("");
    typeInto(dlc, 0, "9a-8");
    // Of "9a-8", only the 8 survives: 9 is above 8, a is not a digit, and a length field never
    // takes a minus.
    EXPECT_EQ(Utf8(dlc->GetValue()), "8");
}

// A key typed over a selection: a dropped one leaves text and selection as
// they were; a taken one replaces the selection by the field's rules.
TEST_F(FendrakDialog, KeysTypedOverASelection)
{
    OpenDialog();
    struct Case {
        const char* what;
        int field;
        const char* text;
        long from, to;
        int key;
        const char* after;
    };
    const Case cases[] = {
        {"identifier, g dropped", CFendrakDlg::IDC_ID, "FFFFFFFF", 0, 8, 'g', "FFFFFFFF"},
        {"identifier, 7 taken", CFendrakDlg::IDC_ID, "00000001", 0, 8, '7', "70000000"},
        {"data, blank dropped", CFendrakDlg::IDC_DATA, "11 22 33 44 55 66 77 88", 0, 5, ' ', "11 22 33 44 55 66 77 88"},
        {"length, 9 dropped", CFendrakDlg::IDC_DLC, "8", 0, 1, '9', "8"},
        {"length, minus dropped", CFendrakDlg::IDC_DLC, "8", 0, 1, '-', "8"},
        {"length, 5 taken", CFendrakDlg::IDC_DLC, "8", 0, 1, '5', "5"},
    };
    wxUIActionSimulator sim;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* field = Ctrl<wxTextCtrl>(c.field);
        field->ChangeValue(wxString::FromUTF8(c.text));
        field->SetFocus();
        // Simulated keys go to the focused window, so the test waits until focus has really
        // arrived before typing.
        ASSERT_TRUE(wxtest::PumpUntil([&] { return wxWindow::FindFocus() == field; }, 20000));
        wxtest::PumpFor(30);
        field->SetSelection(c.from, c.to);
        // A dropped key changes nothing: its release says it was handled.
        int released = 0;
        auto onUp = [&](wxKeyEvent& e) {
            ++released;
            e.Skip();
        };
        field->Bind(wxEVT_KEY_UP, onUp);
        sim.Char(c.key);
        const bool handled = wxtest::PumpUntil([&] { return released > 0; }, 20000);
        field->Unbind(wxEVT_KEY_UP, onUp);
        ASSERT_TRUE(handled);
        wxtest::PumpUntil([&] { return Utf8(field->GetValue()) == c.after; }, 20000);  // the change rule runs after
        EXPECT_EQ(Utf8(field->GetValue()), c.after);
        // The selection is checked only when the key was dropped, since a taken key replaces the
        // selection.
        if (std::string(c.text) == c.after) {
            long from = -1, to = -1;
            field->GetSelection(&from, &to);
            EXPECT_EQ(from, c.from);
            EXPECT_EQ(to, c.to);
        }
    }
}

TEST_F(FendrakDialog, EscapeEndsTheDialogEnterOnlyPressesAFocusedButton)
{
    struct Case {
        const char* what;
        int focus;        // control that has the keyboard focus
        int key;
        const char* dlc;  // text of the length field
        bool closes;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"Escape in a field", CFendrakDlg::IDC_DATA, WXK_ESCAPE, "8", true, {}},
        {"Escape on a button", CFendrakDlg::IDC_OPEN, WXK_ESCAPE, "8", true, {}},
        {"Escape with a bad length", CFendrakDlg::IDC_ID, WXK_ESCAPE, "88", true, {}},
        {"Enter in a field", CFendrakDlg::IDC_ID, WXK_RETURN, "5", false, {}},
        {"Enter in the length field", CFendrakDlg::IDC_DLC, WXK_RETURN, "5", false, {}},
        {"Enter in a list", CFendrakDlg::IDC_WORKMODE, WXK_RETURN, "8", false, {}},
        {"Enter on a button", CFendrakDlg::IDC_OPEN, WXK_RETURN, "8", false, {"成功启动设备!"}},
        {"Enter with a bad length", CFendrakDlg::IDC_DATA, WXK_RETURN, "88", false, {}},
    };
    wxUIActionSimulator sim;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxtest::MessageRecorder::Instance().Clear();
        // The weak reference turns null once the dialog is destroyed, which is how the closing
        // cases are detected.
        wxWeakRef<CFendrakDlg> dlg = OpenDialog();
        Ctrl<wxTextCtrl>(CFendrakDlg::IDC_DLC)->ChangeValue(c.dlc);
        Ctrl<wxWindow>(c.focus)->SetFocus();
        wxtest::PumpFor(30);
        sim.Char(c.key);
        const std::size_t boxes = c.messages.size();
        // Closing cases wait until the dialog is gone; the others wait for the expected number of
        // boxes. With zero boxes expected the wait ends at once, and the 30 ms pump after it lets
        // any unexpected box appear.
        wxtest::PumpUntil([&] {
            return c.closes ? dlg.get() == nullptr : wxtest::MessageRecorder::Instance().Count() >= boxes;
        }, 3000);
        wxtest::PumpFor(30);

        EXPECT_EQ(dlg.get() == nullptr, c.closes);
        EXPECT_EQ(wxtest::MessageRecorder::Instance().Texts(), c.messages);
        if (c.closes) {
            // The dialog is already destroyed, so the pointer is cleared to keep TearDown from
            // closing it a second time.
            dlg_ = nullptr;
            // The close path stored the settings, the length it last took.
            tAppData stored;
            ASSERT_TRUE(LoadAppData(AppDataPath(), stored));
            // A refused "88" is never stored, so those cases keep the earlier length of 8.
            EXPECT_EQ(stored.DLC, std::string(c.dlc) == "5" ? 5 : 8);
        } else {
            // Cases that stay open are closed here, so the next case starts from a fresh dialog.
            CloseDialog();
        }
    }
}
