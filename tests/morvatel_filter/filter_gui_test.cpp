// The receive filter dialog under Xvfb, hosted by the main frame, over the
// real device library and the emulated adapter. Clicks and keys go through
// the X server, as a user's do.
#include <gtest/gtest.h>

#include <wx/combo.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/propgrid.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "mainframefixture.h"
#include "mainfrm.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "recfilter.h"
#include "recfilterdlg.h"
#include "emulatorlog.h"
#include "wxtest.h"
#include "../writefailure.h"

using namespace morvatel;

namespace {

using Bytes = std::vector<uint8_t>;
using F = CRecFilterDlg;

// Converts to UTF-8 so the comparisons against this file's Chinese literals compare bytes rather
// than wide characters.
std::string U8(const wxString& s) { return s.utf8_string(); }

// Builds the 15-byte filter command the tests expect: code 0x4A, a zero byte, bank, mode and
// scale, then FR1 and FR2 each low byte first, then FIFO and enable. For example, FR1 0x90000004
// goes out as 04 00 00 90.
Bytes FilterCommand(uint8_t bank, uint8_t mode, uint8_t scale, uint32_t fr1, uint32_t fr2, uint8_t fifo, uint8_t enable)
{
    Bytes b{0x4A, 0, bank, mode, scale};
    // Shifting by 0, 8, 16 and 24 and truncating to a byte gives the little-endian order the
    // device test spells out.
    for (uint32_t v : {fr1, fr2})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    b.push_back(fifo);
    b.push_back(enable);
    return b;
}

// What the process writes to its standard error from now until Stop() (GTK
// prints its warnings there). Stop() passes it on to the real standard error.
class StderrCapture {
public:
    // Flushes first so text already buffered still reaches the real stream and not the file. Then
    // dup saves descriptor 2 and dup2 points it at the temporary file. If tmpfile fails, saved_
    // stays -1 and nothing is redirected, which Capturing() reports.
    StderrCapture()
    {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = file_ ? dup(2) : -1;
        if (saved_ >= 0)
            dup2(fileno(file_), 2);
    }
    ~StderrCapture() { Stop(); }
    // Restores descriptor 2 before reading, so the echo below reaches the terminal and not the
    // file. Calling it again, as the destructor does after an explicit Stop(), finds saved_ at -1
    // and file_ null, and returns the same text without appending.
    std::string Stop()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
            std::rewind(file_);
            char buf[4096];
            // Reads the whole file in 4096-byte chunks until fread returns 0.
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;)
                text_.append(buf, n);
            std::fputs(text_.c_str(), stderr);
        }
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        return text_;
    }
    bool Capturing() const { return saved_ >= 0; }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

// dlg_ comes from the frame, so it is valid only between Open() and Close(). Every path that ends
// the frame sets dlg_ to null so that no stale pointer is used.
class FilterGuiTest : public wxtest::MainFrameFixture {
protected:
    void Open()
    {
        OpenFrame(wxRect(100, 50, 1000, 700));
        dlg_ = frame_->GetFilterDlg();
        ASSERT_NE(dlg_, nullptr);
    }
    void Close()
    {
        CloseFrame();
        dlg_ = nullptr;
    }
    // Raise makes the simulated X input land on the dialog. Clearing adapter 0's log last means
    // CommandsOf sees only the commands sent after the dialog is up.
    void ShowDialog()
    {
        ASSERT_TRUE(frame_->DispatchCommand(ID_SHOW_FILTER_DLG));
        ASSERT_TRUE(wxtest::PumpUntil([&] { return dlg_->IsShown(); }));
        dlg_->Raise();
        wxtest::PumpFor(100);
        usbemu_log_clear(0);
    }
    wxPropertyGrid* Grid() { return dlg_->Grid(); }
    std::string ValueOf(int bank, F::Field f) { return U8(dlg_->Item(bank, f)->GetValueAsString()); }
    // As if the user picked the choice at `position` or typed `text`.
    void Pick(int bank, F::Field f, int position)
    {
        wxPGProperty* p = dlg_->Item(bank, f);
        // ChangePropertyValue, unlike a plain set, makes the grid send its change event, as for a
        // user's edit. The position is turned into the choice's stored value first.
        Grid()->ChangePropertyValue(p, static_cast<long>(p->GetChoices().GetValue(static_cast<unsigned>(position))));
    }
    void Type(int bank, F::Field f, const char* text) { Grid()->ChangePropertyValue(dlg_->Item(bank, f), wxString(text)); }

    // The centre of an item's row on the screen, scrolled into view first.
    wxPoint RowCentre(wxPGProperty* p)
    {
        // The scroll must be processed before the rectangle is read, or the row's position would
        // be the one from before scrolling.
        Grid()->EnsureVisible(p);
        wxtest::PumpFor(30);
        const wxRect r = Grid()->GetPropertyRect(p, p);
        // GetPropertyRect is in the grid's virtual coordinates, so it is converted to client and
        // then to screen coordinates for the simulator. The vertical middle is taken from one row
        // height, not the rectangle's height.
        const wxPoint client = Grid()->CalcScrolledPosition(wxPoint(r.x + r.width / 2, r.y + Grid()->GetRowHeight() / 2));
        return Grid()->ClientToScreen(client);
    }
    void MoveTo(const wxPoint& screen)
    {
        sim_.MouseMove(screen);
        wxtest::PumpFor(60);
    }
    // Right arrow on a selected caption row opens it.
    void OpenWithKeyboard(wxPGProperty* p)
    {
        // The grid needs both the selection and the focus for the arrow key to reach it.
        Grid()->SelectProperty(p, true);
        Grid()->SetFocus();
        wxtest::PumpFor(50);
        sim_.Char(WXK_RIGHT);
        wxtest::PumpFor(150);
    }
    // Moves the real pointer first, so the grid gets the motion events a user's click would bring.
    void ClickRow(wxPGProperty* p, bool twice = false)
    {
        MoveTo(RowCentre(p));
        if (twice)
            sim_.MouseDblClick();
        else
            sim_.MouseClick();
        wxtest::PumpFor(80);
    }

    // Sends real input through the X server instead of posting wx events.
    wxUIActionSimulator sim_;
    CRecFilterDlg* dlg_ = nullptr;
};

TEST_F(FilterGuiTest, F8ShowsTheFourteenBanksPlacedOverTheFrame)
{
    Open();
    EXPECT_FALSE(dlg_->IsShown());
    EXPECT_EQ(U8(dlg_->GetTitle()), "CAN设置过滤器");
    EXPECT_EQ(dlg_->GridManager(), nullptr);  // built at the first show
    // Returns false while no adapter is connected, and the dialog stays hidden.
    EXPECT_FALSE(frame_->DispatchCommand(ID_SHOW_FILTER_DLG));  // only while connected
    Connect();
    ShowDialog();
    const wxRect f = frame_->GetRect();
    const wxRect d = dlg_->GetRect();
    // Centred horizontally over the frame, with its top edge aligned to the frame's top.
    EXPECT_EQ(d.x, f.x + (f.width - d.width) / 2);
    EXPECT_EQ(d.y, f.y);

    wxPropertyGrid* grid = Grid();
    ASSERT_NE(grid, nullptr);
    int banks = 0;
    for (unsigned i = 0; i < grid->GetRoot()->GetChildCount(); ++i) {
        wxPGProperty* cat = grid->GetRoot()->Item(i);
        ASSERT_TRUE(cat->IsCategory());
        EXPECT_EQ(U8(cat->GetLabel()), "过滤器" + std::to_string(i));
        // Only bank 0 starts expanded.
        EXPECT_EQ(cat->IsExpanded(), i == 0) << "bank " << i;
        EXPECT_EQ(cat, dlg_->BankCategory(static_cast<int>(i)));
        ++banks;
    }
    EXPECT_EQ(banks, 14);
    EXPECT_FALSE(dlg_->Group(0, 1)->IsExpanded());
    EXPECT_FALSE(dlg_->Group(0, 2)->IsExpanded());

    // Without a stored record every bank shows the defaults.
    const std::pair<F::Field, const char*> defaults[] = {
        {F::FieldEnable, "禁用"},     {F::FieldFilterMode, "屏蔽模式"}, {F::FieldScale, "32位"},
        {F::FieldFifo, "FIFO 0"},     {F::FieldType1, "标准帧"},        {F::FieldFormat1, "数据帧"},
        {F::FieldId1, "00000000"},    {F::FieldMask1, "00000000"},      {F::FieldTypeFlag1, "否"},
        {F::FieldFormatFlag1, "否"},  {F::FieldId2, "0000"},
    };
    // Checks the first, a middle and the last bank.
    for (int n : {0, 7, 13})
        for (const auto& [field, shown] : defaults)
            EXPECT_EQ(ValueOf(n, field), shown) << "bank " << n << " item " << field;
    EXPECT_EQ(U8(dlg_->Item(0, F::FieldId1)->GetLabel()), "过滤ID");
    EXPECT_EQ(U8(dlg_->Item(0, F::FieldMask1)->GetHelpString()),
              "过滤屏蔽为16进制数。当过滤模式为列表模式时相当于过滤ID。");
    EXPECT_EQ(U8(dlg_->ApplyButton(0)->GetLabel()), "确定设置");
    EXPECT_EQ(dlg_->FindFilterIndex(dlg_->Item(9, F::FieldMask2)), 9);
}

// The grid is built at the first show: the toolkit has nothing to complain
// about, and the description box gets its height once the grid is laid out.
TEST_F(FilterGuiTest, FirstShowPrintsNoToolkitWarnings)
{
    Open();
    Connect();
    // Capture starts before the first show, because the grid, and any warnings about it, come into
    // being then.
    StderrCapture err;
    ASSERT_TRUE(err.Capturing());
    ShowDialog();
    wxtest::PumpFor(200);
    // A second show is checked too, after a close.
    dlg_->Close();
    wxtest::PumpFor(50);
    ShowDialog();
    const std::string printed = err.Stop();
    EXPECT_EQ(printed.find("Gtk-CRITICAL"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Gtk-WARNING"), std::string::npos) << printed;
    EXPECT_EQ(dlg_->GridManager()->GetDescBoxHeight(), dlg_->FromDIP(64));
    EXPECT_GT(Grid()->GetClientSize().GetWidth(), 0);
}

TEST_F(FilterGuiTest, Group2OfA32BitBankStaysClosedUntil16BitScale)
{
    Open();
    Connect();
    ShowDialog();
    Grid()->Expand(dlg_->BankCategory(13));
    wxPGProperty* group2 = dlg_->Group(13, 2);
    // It shows no expander, and neither a double click nor the keyboard opens it.
    ClickRow(group2, true);
    OpenWithKeyboard(group2);
    EXPECT_FALSE(group2->IsExpanded());
    EXPECT_FALSE(dlg_->Item(13, F::FieldId2)->IsVisible());

    Type(13, F::FieldId1, "00000123");
    // Going to 16-bit keeps the low four digits: "00000123" becomes "0123".
    Pick(13, F::FieldScale, 0);  // "16位"
    EXPECT_EQ(ValueOf(13, F::FieldId1), "0123");
    EXPECT_FALSE(group2->IsExpanded());  // may be opened, is not opened
    OpenWithKeyboard(group2);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return group2->IsExpanded(); }));
    EXPECT_TRUE(dlg_->Item(13, F::FieldId2)->IsVisible());

    Pick(13, F::FieldScale, 1);  // back to "32位": closed again
    // Going back to 32-bit restores the eight-digit form.
    EXPECT_EQ(ValueOf(13, F::FieldId1), "00000123");
    EXPECT_FALSE(group2->IsExpanded());
    EXPECT_FALSE(dlg_->Item(13, F::FieldId2)->IsVisible());
}

TEST_F(FilterGuiTest, OneClickOnBank13sButtonSendsBank13Once)
{
    Open();
    Connect();
    ShowDialog();
    Grid()->Collapse(dlg_->BankCategory(0));
    Grid()->Expand(dlg_->BankCategory(13));
    Pick(13, F::FieldEnable, 1);
    ClickRow(dlg_->ApplyButton(13));
    ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 1; }));
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().text, "设置成功!");
    // Bank 13, mask mode 0, scale 1 (32-bit), both images zero, FIFO 0, enable 1 from the Pick
    // above.
    EXPECT_EQ(CommandsOf(0x4A), std::vector<Bytes>{FilterCommand(13, 0, 1, 0, 0, 0, 1)});

    // Two clicks send twice.
    wxtest::MessageRecorder::Instance().Clear();
    ClickRow(dlg_->ApplyButton(13), true);
    ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 2; }));
    // The log was not cleared, so the count is one from the first click plus two from the double
    // click.
    EXPECT_EQ(CommandsOf(0x4A).size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(ini_));  // the button stores nothing
}

TEST_F(FilterGuiTest, TheButtonTakesATextStillBeingTyped)
{
    Open();
    Connect();
    ShowDialog();
    Pick(0, F::FieldType1, 1);  // extended
    Grid()->Expand(dlg_->Group(0, 1));
    wxtest::PumpFor(50);
    // Click the identifier's value, select it all and type over it; letters
    // that are no hexadecimal digits do not get in.
    wxPGProperty* id1 = dlg_->Item(0, F::FieldId1);
    ClickRow(id1);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return Grid()->GetEditorControl() != nullptr; }));
    Grid()->GetEditorControl()->SetFocus();
    wxtest::PumpFor(50);
    sim_.Char('a', wxMOD_CONTROL);
    wxtest::PumpFor(30);
    for (char ch : std::string("x1g2"))
        sim_.Char(ch);
    wxtest::PumpFor(80);
    // The editor shows unfilled positions as underscores. 'x' and 'g' were refused, so only 1 and
    // 2 went in.
    EXPECT_EQ(U8(static_cast<wxTextCtrl*>(Grid()->GetEditorControl())->GetValue()), "12______");
    EXPECT_EQ(ValueOf(0, F::FieldId1), "00000000");  // not committed yet

    ClickRow(dlg_->ApplyButton(0));  // a row that is not selected
    ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 1; }));
    // The click on the button commits the pending text before sending. For the image, 0x12000000
    // shifted left by 3 is 0x90000000, and the IDE bit 0x4 gives 0x90000004.
    EXPECT_EQ(ValueOf(0, F::FieldId1), "12000000");
    // Extended identifier 0x12000000 in 32-bit scale: bits 31..3, IDE set.
    EXPECT_EQ(CommandsOf(0x4A), std::vector<Bytes>{FilterCommand(0, 0, 1, 0x90000004u, 0, 0, 0)});
}

TEST_F(FilterGuiTest, MovingOntoTheButtonWithTheKeyboardSendsNothing)
{
    Open();
    Connect();
    ShowDialog();
    Grid()->Collapse(dlg_->Group(0, 1));
    Grid()->SelectProperty(dlg_->Group(0, 2), true);
    Grid()->SetFocus();
    wxtest::PumpFor(50);
    sim_.Char(WXK_DOWN);
    // With group 1 collapsed, Down from group 2's caption lands on bank 0's button row.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return Grid()->GetSelection() == dlg_->ApplyButton(0); }));
    wxtest::PumpFor(100);
    // Merely selecting the button row sends no command and shows no box.
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Count(), 0u);
    EXPECT_TRUE(CommandsOf(0x4A).empty());
    sim_.Char(WXK_SPACE);  // pressing it does
    ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 1; }));
    EXPECT_EQ(CommandsOf(0x4A).size(), 1u);
}

TEST_F(FilterGuiTest, Bank3InListModeGoesOutWithItsImagesAndSurvivesARestart)
{
    Open();
    Connect();
    ShowDialog();
    Pick(3, F::FieldEnable, 1);
    Pick(3, F::FieldFilterMode, 1);  // "列表模式"
    Type(3, F::FieldId1, "00000100");
    Type(3, F::FieldMask1, "00000200");
    Pick(3, F::FieldFormat1, 1);  // remote
    Grid()->Expand(dlg_->BankCategory(3));
    ClickRow(dlg_->ApplyButton(3));
    ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 1; }));
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().text, "设置成功!");
    // In list mode, standard identifiers sit in bits 31..21 of each image: 0x100 becomes
    // 0x20000000 and 0x200 becomes 0x40000000. The remote choice adds 0x2 to both images.
    EXPECT_EQ(CommandsOf(0x4A), std::vector<Bytes>{FilterCommand(3, 1, 1, 0x20000002u, 0x40000002u, 0, 1)});

    // Quitting without closing the dialog stores the banks.
    Close();
    tRecFilterSet stored;
    ASSERT_TRUE(ReadRecFilterFile(ini_, stored));
    EXPECT_EQ(stored[3].FilterMode, 1);
    EXPECT_EQ(stored[3].ID1, 0x100u);
    EXPECT_EQ(stored[3].Mask1, 0x200u);

    // A new frame reads the stored banks back at its first show.
    Open();
    Connect();
    ShowDialog();
    EXPECT_EQ(ValueOf(3, F::FieldEnable), "启用");
    EXPECT_EQ(ValueOf(3, F::FieldFilterMode), "列表模式");
    EXPECT_EQ(ValueOf(3, F::FieldFormat1), "远程帧");
    EXPECT_EQ(ValueOf(3, F::FieldId1), "00000100");
    EXPECT_EQ(ValueOf(3, F::FieldMask1), "00000200");
}

TEST_F(FilterGuiTest, CloseAndEscapeStoreAndHideAndAShowReloads)
{
    Open();
    Connect();
    ShowDialog();
    Pick(5, F::FieldFifo, 1);
    dlg_->Close();  // the title bar's close
    wxtest::PumpFor(30);
    EXPECT_FALSE(dlg_->IsShown());
    tRecFilterSet stored;
    ASSERT_TRUE(ReadRecFilterFile(ini_, stored));
    EXPECT_EQ(stored[5].FIFO, 1);

    ShowDialog();
    EXPECT_EQ(ValueOf(5, F::FieldFifo), "FIFO 1");
    Pick(6, F::FieldScale, 0);
    Grid()->SetFocus();
    wxtest::PumpFor(50);
    // Escape both stores and hides, like the title bar's close.
    sim_.Char(WXK_ESCAPE);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !dlg_->IsShown(); })) << "Escape did not close";
    ASSERT_TRUE(ReadRecFilterFile(ini_, stored));
    EXPECT_EQ(stored[6].Scale, 0);

    ShowDialog();
    EXPECT_EQ(ValueOf(6, F::FieldScale), "16位");
    // A 16-bit bank shows a four-digit identifier.
    EXPECT_EQ(ValueOf(6, F::FieldId1), "0000");

    // Escape in an identifier being typed gives up the typing first.
    wxPGProperty* id1 = dlg_->Item(0, F::FieldId1);
    Grid()->Expand(dlg_->Group(0, 1));
    ClickRow(id1);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return Grid()->GetEditorControl() != nullptr; }));
    Grid()->GetEditorControl()->SetFocus();
    wxtest::PumpFor(50);
    sim_.Char('7');
    wxtest::PumpFor(50);
    // The first Escape only cancels the edit in progress, so the '7' is dropped and the dialog
    // stays.
    sim_.Char(WXK_ESCAPE);
    wxtest::PumpFor(150);
    EXPECT_TRUE(dlg_->IsShown());
    EXPECT_EQ(ValueOf(0, F::FieldId1), "00000000");
    sim_.Char(WXK_ESCAPE);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !dlg_->IsShown(); })) << "the second Escape did not close";
}

TEST_F(FilterGuiTest, AStoreThatFailsIsToldOnceAndTheBanksStayForTheSession)
{
    Open();
    Connect();
    ShowAndWaitMapped(ID_SHOW_FILTER_DLG, dlg_);
    Pick(5, F::FieldFifo, 1);
    dlg_->Close();
    tRecFilterSet stored;
    ASSERT_TRUE(ReadRecFilterFile(ini_, stored));
    // Bank 4 is stored with FIFO 0 before writes start to fail, as the baseline for the final
    // comparison.
    ASSERT_EQ(stored[4].FIFO, 0);
    ShowAndWaitMapped(ID_SHOW_FILTER_DLG, dlg_);
    wxtest::MessageRecorder::Instance().Clear();

    // While this object lives, writes that would grow a file fail, so the next store fails.
    writefailure::FilesCannotGrow full;
    ASSERT_TRUE(full.Active());
    Pick(4, F::FieldFifo, 1);
    dlg_->Close();
    const std::string told =
        "无法保存设置文件 " + ini_ + "！\n文件操作失败的原因是:" + writefailure::FilesCannotGrow::Reason();
    // One box only, naming the file and the reason.
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Texts(), std::vector<std::string>{told});

    ShowAndWaitMapped(ID_SHOW_FILTER_DLG, dlg_);
    // The failed store loses nothing in the running session: both edits are still shown.
    EXPECT_EQ(ValueOf(4, F::FieldFifo), "FIFO 1");
    EXPECT_EQ(ValueOf(5, F::FieldFifo), "FIFO 1");

    wxtest::MessageRecorder::Instance().Clear();
    // Ending the frame tries to store again and fails again with the same box.
    EXPECT_EQ(CloseFrameRecordingBoxes(), std::vector<std::string>{told});
    dlg_ = nullptr;
    tRecFilterSet after;
    ASSERT_TRUE(ReadRecFilterFile(ini_, after));
    // The file still holds the last good store; the failed attempts left it unchanged.
    EXPECT_EQ(EncodeRecFilters(after), EncodeRecFilters(stored));
}

TEST_F(FilterGuiTest, AfterF8TheGridHasTheKeyboard)
{
    Open();
    Connect();
    // Nothing is clicked in the dialog: the keys reach the grid all the same.
    for (int round = 0; round < 2; ++round) {
        ShowDialog();
        // The focus must be on the grid without any click in the dialog.
        ASSERT_TRUE(wxtest::PumpUntil([&] { return wxWindow::FindFocus() == Grid(); }))
            << "round " << round << ": the focus is on " << wxWindow::FindFocus();
        // Space on a button row presses it.
        Grid()->SelectProperty(dlg_->ApplyButton(0));
        wxtest::PumpFor(50);
        wxtest::MessageRecorder::Instance().Clear();
        sim_.Char(round == 0 ? WXK_SPACE : WXK_RETURN);
        ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 1; }))
            << "round " << round;
        EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().text, "设置成功!");
        sim_.Char(WXK_ESCAPE);
        ASSERT_TRUE(wxtest::PumpUntil([&] { return !dlg_->IsShown(); })) << "round " << round;
    }
}

TEST_F(FilterGuiTest, EscapeWithAListOpenClosesTheListOnly)
{
    Open();
    Connect();
    ShowDialog();
    Grid()->SetFocus();
    // Bank 0's "过滤模式" with its list open, as a click on its arrow leaves it.
    wxPGProperty* mode = dlg_->Item(0, F::FieldFilterMode);
    ClickRow(mode);
    auto* combo = dynamic_cast<wxComboCtrl*>(Grid()->GetEditorControl());
    ASSERT_NE(combo, nullptr);
    // The click may or may not have opened the list, so it is opened here if needed.
    if (!combo->IsPopupShown())
        combo->Popup();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return combo->IsPopupShown(); }));
    wxtest::PumpFor(100);

    sim_.Char(WXK_ESCAPE);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !combo->IsPopupShown(); })) << "the list stays open";
    wxtest::PumpFor(150);
    EXPECT_TRUE(dlg_->IsShown()) << "Escape closed the dialog with the list";
    // The popup window itself is hidden too, not only reported as closed.
    EXPECT_FALSE(combo->GetPopupWindow() && combo->GetPopupWindow()->IsShown());

    // Closing the dialog with the list open takes the list with it.
    ClickRow(mode);
    combo = dynamic_cast<wxComboCtrl*>(Grid()->GetEditorControl());
    ASSERT_NE(combo, nullptr);
    if (!combo->IsPopupShown())
        combo->Popup();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return combo->IsPopupShown(); }));
    dlg_->Close();  // the title bar's close
    wxtest::PumpFor(100);
    EXPECT_FALSE(dlg_->IsShown());
    EXPECT_FALSE(combo->IsPopupShown()) << "the list floats over the main window";
}

TEST_F(FilterGuiTest, NothingIsStoredBeforeTheFirstShowAndTheDestructionStoresAgain)
{
    // A frame closed before its dialog was ever shown leaves no stored file.
    Open();
    Close();
    tRecFilterSet stored;
    EXPECT_FALSE(ReadRecFilterFile(ini_, stored));

    Open();
    Connect();
    ShowDialog();
    Pick(11, F::FieldTypeFlag2, 1);
    // A window destroyed without being closed.
    frame_->Destroy();
    frame_ = nullptr;
    dlg_ = nullptr;
    wxtest::PumpPending();
    ASSERT_TRUE(ReadRecFilterFile(ini_, stored));
    EXPECT_EQ(stored[11].TypeFlag2, 1);
}

TEST_F(FilterGuiTest, WithoutADeviceTheButtonReportsAFailure)
{
    Open();
    Connect();
    ShowDialog();
    // Disconnects while the dialog stays shown, so the button reaches no adapter.
    ASSERT_TRUE(frame_->DispatchCommand(ID_DISCONNECT_DEVICE));
    wxtest::MessageRecorder::Instance().Clear();
    dlg_->Raise();
    wxtest::PumpFor(50);
    ClickRow(dlg_->ApplyButton(0));
    ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 1; }));
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Last().text, "设置失败!");
    // The failed send leaves the bank's values as they were.
    EXPECT_EQ(ValueOf(0, F::FieldEnable), "禁用");
}

TEST_F(FilterGuiTest, ABankCaptionRowShowsItsTooltip)
{
    Open();
    Connect();
    ShowDialog();
    // A bank's caption row shows a tooltip.
    MoveTo(RowCentre(dlg_->BankCategory(2)));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return Grid()->GetToolTip() != nullptr; }));
    EXPECT_EQ(U8(Grid()->GetToolTipText()), "过滤器2设置");
    MoveTo(RowCentre(dlg_->Item(0, F::FieldScale)));
    // Moving onto an ordinary item row removes the tooltip again.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return Grid()->GetToolTip() == nullptr; }));
}

}  // namespace
