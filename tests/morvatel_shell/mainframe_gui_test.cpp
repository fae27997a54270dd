// The main window under Xvfb: every ribbon control against one table, the
// strip, tabs and status bar, keys and controls through the dispatcher, the
// ribbon state across two windows, and the hexadecimal edit's binding.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "aboutdlg.h"
#include "buserrlistview.h"
#include "bustracelistview.h"
#include "mainframefixture.h"
#include "mainfrm.h"
#include "mainopinfo.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "settingsstore.h"
#include "wxtest.h"
#include "xtpcontrolmaskedit.h"
#include "cansenddatadlg.h"
#include "recfilterdlg.h"
#include "setparamdlg.h"
#include "../writefailure.h"

using namespace morvatel;

namespace {

// Compares wx strings as UTF-8, so the Chinese captions in the tables can be plain literals.
std::string U8(const wxString& s) { return s.utf8_string(); }

class MainFrameTest : public wxtest::MainFrameFixture {
protected:
    template <class T>
    T* Find(int id)
    {
        // Command ids are mapped to window ids before the search.
        wxWindow* w = frame_->FindWindow(WindowIdOf(id));
        // These use EXPECT rather than ASSERT: a missing window or one of the wrong kind is
        // reported, nullptr is returned, and the caller goes on.
        EXPECT_NE(w, nullptr) << "no window " << id;
        T* t = dynamic_cast<T*>(w);
        EXPECT_NE(t, nullptr) << "window " << id << " is of another kind";
        return t;
    }

    void Key(int code, bool ctrl = false, bool shift = false)
    {
        // A char-hook event sent straight to the frame, which sees keys before the focused window,
        // so the focus plays no part here.
        wxKeyEvent ev(wxEVT_CHAR_HOOK);
        ev.m_keyCode = code;
        ev.SetControlDown(ctrl);
        ev.SetShiftDown(shift);
        ev.SetEventObject(frame_);
        frame_->ProcessWindowEvent(ev);
    }

    void ClickCheckBox(int id)
    {
        wxCheckBox* box = Find<wxCheckBox>(id);
        box->SetValue(!box->GetValue());  // what a click does to the box itself
        wxCommandEvent ev(wxEVT_CHECKBOX, WindowIdOf(id));
        ev.SetEventObject(box);
        // The event carries the new value, as a real click's would.
        ev.SetInt(box->GetValue());
        box->ProcessWindowEvent(ev);
    }

    void Tool(int id)
    {
        // A toolbar click: the event starts at the toolbar and reaches the frame's tool handlers
        // by propagation.
        wxCommandEvent ev(wxEVT_TOOL, id);
        ev.SetEventObject(frame_->GetToolBar());
        frame_->GetToolBar()->ProcessWindowEvent(ev);
    }

    // Replaces the effect of each command by a record of its run.
    std::vector<int>& RecordCommands()
    {
        for (const CommandInfo& c : CommandTable()) {
            // Check boxes keep their real handlers, so their states still change while the other
            // commands only record.
            if (c.id >= ID_CHECK_FIRST && c.id <= ID_CHECK_LAST) continue;
            const int id = c.id;
            frame_->Commands().SetHandler(id, [this, id] { ran_.push_back(id); });
        }
        // The reference lives as long as the fixture; tests read and clear it in place.
        return ran_;
    }

    std::vector<int> ran_;
};

enum class Kind { Button, CheckBox, Choice, HexEdit, Label };

struct ControlRow {
    const char* page;
    const char* panel;
    int id;
    Kind kind;
    const char* caption;
    int width;  // 0: not fixed
    std::vector<const char*> items;
    int selection;      // choices; -2: not a choice
    const char* value;  // hex edit
    bool checked;
    bool enabledWhileDisconnected;
};

const std::vector<ControlRow>& RibbonTable()
{
    // Built once at the first call. Each row gives page, panel, id, kind, caption, fixed width,
    // choice items, selected index, hex-edit value, checked, and enabled while disconnected.
    static const std::vector<ControlRow> rows = {
        {"快捷操作", "显示操作", 32773, Kind::Button, "清除列表(F1)", 0, {}, -2, nullptr, false, true},
        {"快捷操作", "显示操作", 131, Kind::CheckBox, "自动滚动(F2)", 0, {}, -2, nullptr, true, true},
        {"快捷操作", "显示操作", 132, Kind::CheckBox, "暂停跟踪(F3)", 0, {}, -2, nullptr, false, true},
        {"快捷操作", "显示操作", 133, Kind::CheckBox, "显示发送(F4)", 0, {}, -2, nullptr, true, true},
        {"快捷操作", "数据保存", 32777, Kind::Button, "保存列表", 0, {}, -2, nullptr, false, false},
        // Mode and rate come from the bit-timing defaults: normal, 100 Kbps.
        {"快捷操作", "快速设置参数", 151, Kind::Choice, "工作模式", 150, {"正常模式", "自发自收", "监听模式"}, 0,
         nullptr, false, true},
        {"快捷操作", "快速设置参数", 153, Kind::Choice, "波特率", 150,
         {"5 Kbps", "10 Kbps", "20 Kbps", "33.3 Kbps", "40 Kbps", "50 Kbps", "80 Kbps", "100 Kbps", "120 Kbps",
          "125 Kbps", "200 Kbps", "250 Kbps", "400 Kbps", "500 Kbps", "800 Kbps", "1000 Kbps"},
         7, nullptr, false, true},
        {"快捷操作", "快速设置参数", 32782, Kind::Button, "确定(Ctrl+E)", 150, {}, -2, nullptr, false, false},
        {"快捷操作", "快速过滤", 155, Kind::Choice, "帧类型", 120, {"标准帧", "扩展帧"}, 0, nullptr, false, true},
        {"快捷操作", "快速过滤", 157, Kind::HexEdit, "过滤ID", 120, {}, -2, "00000000", false, true},
        {"快捷操作", "快速过滤", 134, Kind::CheckBox, "过滤开启(Ctrl+F)", 0, {}, -2, nullptr, false, false},
        {"快捷操作", "内部匹配电阻", 32797, Kind::Label, "选择匹配阻值", 110, {}, -2, nullptr, false, true},
        {"快捷操作", "内部匹配电阻", 158, Kind::Choice, "", 110,
         {"140Ω", "360Ω", "580Ω", "800Ω", "1K", "2K", "4K", "10K", "12K", "20K", "25K"}, 0, nullptr, false, true},
        {"快捷操作", "内部匹配电阻", 32795, Kind::Button, "设置(Ctrl+R)", 120, {}, -2, nullptr, false, false},
        {"软件更新", "远程下载更新", 32806, Kind::Button, "检查更新", 100, {}, -2, nullptr, false, true},
    };
    return rows;
}

wxRibbonPanel* PanelOf(wxWindow* w)
{
    // Starts from the parent and walks up, so the nearest ribbon panel above the control is found
    // even through windows in between; nullptr if there is none.
    for (wxWindow* p = w->GetParent(); p; p = p->GetParent())
        if (auto* panel = dynamic_cast<wxRibbonPanel*>(p)) return panel;
    return nullptr;
}

}  // namespace

TEST_F(MainFrameTest, EveryRibbonControlAsTheTableSays)
{
    OpenFrame();
    for (const ControlRow& row : RibbonTable()) {
        SCOPED_TRACE(row.id);
        wxWindow* w = frame_->FindWindow(WindowIdOf(row.id));
        ASSERT_NE(w, nullptr);
        wxRibbonPanel* panel = PanelOf(w);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(U8(panel->GetLabel()), row.panel);
        // The page is taken to be the panel's direct parent.
        auto* page = dynamic_cast<wxRibbonPage*>(panel->GetParent());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(U8(page->GetLabel()), row.page);
        if (row.width) {
            EXPECT_EQ(w->GetMinSize().x, row.width);
        }
        // IsThisEnabled reads the control's own state, not one inherited from a disabled parent.
        EXPECT_EQ(w->IsThisEnabled(), row.enabledWhileDisconnected);

        switch (row.kind) {
        case Kind::Button: {
            auto* b = dynamic_cast<wxButton*>(w);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(U8(b->GetLabel()), row.caption);
            break;
        }
        case Kind::CheckBox: {
            auto* c = dynamic_cast<wxCheckBox*>(w);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(U8(c->GetLabel()), row.caption);
            EXPECT_EQ(c->GetValue(), row.checked);
            break;
        }
        case Kind::Choice: {
            auto* c = dynamic_cast<wxChoice*>(w);
            ASSERT_NE(c, nullptr) << "a read-only list, so typing never leaves it without a selection";
            ASSERT_EQ(c->GetCount(), row.items.size());
            for (unsigned i = 0; i < c->GetCount(); ++i) EXPECT_EQ(U8(c->GetString(i)), row.items[i]);
            EXPECT_EQ(c->GetSelection(), row.selection);
            // The caption is a separate label placed just before the choice among its siblings.
            auto* label = dynamic_cast<wxStaticText*>(c->GetPrevSibling());
            // The resistor choice has an empty caption, since its label is the separate row for
            // 32797, so no label is checked for it.
            if (*row.caption) {
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(U8(label->GetLabel()), row.caption);
            }
            break;
        }
        case Kind::HexEdit: {
            auto* e = dynamic_cast<CXTPControlMaskEditCtrl*>(w);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(U8(e->GetValue()), row.value);
            // The mask holds eight digits.
            EXPECT_EQ(e->GetMaskLength(), 8);
            // The caption sits on the wrapping control, not on the edit.
            auto* control = dynamic_cast<CXTPControlMaskEdit*>(e->GetParent());
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(U8(control->GetCaptionLabel()->GetLabel()), row.caption);
            break;
        }
        case Kind::Label: {
            auto* l = dynamic_cast<wxStaticText*>(w);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(U8(l->GetLabel()), row.caption);
            break;
        }
        }
    }
}

TEST_F(MainFrameTest, TooltipsCarryTitleAndDescription)
{
    OpenFrame();
    struct Tip {
        int id;
        const char* text;
    };
    // Each tip is a title line, a line break, then the description.
    const Tip tips[] = {
        {32773, "清除数据(F1)\n清除列表数据"},
        {131, "自动滚动(F2)\n自动滚动显示"},
        {134, "快速过滤(Ctrl+F)\n快速过滤"},
        {32777, "保存(Ctrl+S)\n保存跟踪数据"},
        {32782, "快速设置参数(Ctrl+E)\n快速设置参数"},
        // A line break, not a backslash, between description and title.
        {32795, "设置电阻值(Ctrl+R)\n设置内部钳位电阻"},
    };
    for (const Tip& t : tips) {
        wxWindow* w = frame_->FindWindow(WindowIdOf(t.id));
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->GetToolTip(), nullptr) << t.id;
        EXPECT_EQ(U8(w->GetToolTip()->GetTip()), t.text) << t.id;
    }
}

TEST_F(MainFrameTest, StripTabsAndStatusBar)
{
    OpenFrame();
    EXPECT_EQ(U8(frame_->GetTitle()), "Velquist");

    wxToolBar* strip = frame_->GetToolBar();
    ASSERT_NE(strip, nullptr);
    struct ToolRow {
        int id;
        const char* label;
        const char* shortHelp;
        bool enabledWhileDisconnected;
    };
    const ToolRow tools[] = {
        {ID_CONNECT_DEVICE, "", "连接设备(F5)", true},
        {ID_DISCONNECT_DEVICE, "", "断开设备(F6)", false},
        {ID_SHOW_PARAM_DLG, "参数设置", "参数设置(F7)", false},
        {ID_SHOW_FILTER_DLG, "设置过滤器", "设置过滤器(F8)", false},
        {ID_SHOW_SEND_DLG, "发送数据(F9)", "发送数据(F9)", false},
        {ID_APP_MENU, "Velquist", "", true},
    };
    for (const ToolRow& t : tools) {
        wxToolBarToolBase* tool = strip->FindById(t.id);
        ASSERT_NE(tool, nullptr) << t.id;
        EXPECT_EQ(U8(tool->GetLabel()), t.label) << t.id;
        EXPECT_EQ(U8(tool->GetShortHelp()), t.shortHelp) << t.id;
        EXPECT_EQ(strip->GetToolEnabled(t.id), t.enabledWhileDisconnected) << t.id;
    }

    auto* tabs = Find<wxNotebook>(ID_TAB_CONTROL);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetPageCount(), 2u);
    EXPECT_EQ(U8(tabs->GetPageText(0)), "数据跟踪");
    EXPECT_EQ(U8(tabs->GetPageText(1)), "错误信息");
    EXPECT_NE(dynamic_cast<CBUSTraceListView*>(tabs->GetPage(0)), nullptr);
    EXPECT_NE(dynamic_cast<CBUSErrListView*>(tabs->GetPage(1)), nullptr);
    EXPECT_EQ(tabs->GetSelection(), 0);
    // The view accessors return the notebook pages themselves.
    EXPECT_EQ(frame_->GetTraceView(), tabs->GetPage(0));
    EXPECT_EQ(frame_->GetErrView(), tabs->GetPage(1));

    wxStatusBar* bar = frame_->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetFieldsCount(), 2);
    // The first field is 126 pixels wide; -1 lets the second take the rest.
    EXPECT_EQ(bar->GetStatusWidth(0), 126);
    EXPECT_EQ(bar->GetStatusWidth(1), -1);
    EXPECT_EQ(frame_->GetTheme(), ID_THEME_BLUE);

    // Only the message pane has a tooltip.
    auto hover = [&](int field) {
        wxRect r;
        EXPECT_TRUE(bar->GetFieldRect(field, r));
        wxMouseEvent move(wxEVT_MOTION);
        move.SetPosition(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
        move.SetEventObject(bar);
        bar->ProcessWindowEvent(move);
        return bar->GetToolTip() ? U8(bar->GetToolTip()->GetTip()) : std::string();
    };
    EXPECT_EQ(hover(0), "LIN保存状态");
    // Moving to field 1 removes the tip, and moving back to field 0 sets it again.
    EXPECT_EQ(hover(1), "");
    EXPECT_EQ(hover(0), "LIN保存状态");
}

namespace {

// Pixels of a strong green or red in an image (the two command icons).
struct Hues {
    int green = 0, red = 0;
};

Hues CountHues(const wxImage& img)
{
    Hues h;
    const unsigned char* p = img.GetData();
    // Alpha is optional in wxImage; pixels more than half transparent are skipped.
    const unsigned char* alpha = img.HasAlpha() ? img.GetAlpha() : nullptr;
    // Colour data is three bytes per pixel, hence the step of 3, while alpha is indexed by pixel.
    for (int i = 0; i < img.GetWidth() * img.GetHeight(); ++i, p += 3) {
        if (alpha && alpha[i] < 128)
            continue;
        const int r = p[0], g = p[1], b = p[2];
        // Green counts when it beats both other channels by more than 60; red needs a margin of
        // more than 80.
        if (g > r + 60 && g > b + 60)
            ++h.green;
        if (r > g + 80 && r > b + 80)
            ++h.red;
    }
    return h;
}

}  // namespace

TEST_F(MainFrameTest, ConnectAndDisconnectHaveColouredIconsThatGreyOutWhenDisabled)
{
    OpenFrame();
    wxToolBar* strip = frame_->GetToolBar();
    ASSERT_NE(strip, nullptr);
    struct Row {
        int id;
        bool green;  // else red
    };
    for (const Row& r : {Row{ID_CONNECT_DEVICE, true}, Row{ID_DISCONNECT_DEVICE, false}}) {
        SCOPED_TRACE(r.id);
        wxToolBarToolBase* tool = strip->FindById(r.id);
        ASSERT_NE(tool, nullptr);
        const Hues normal = CountHues(tool->GetNormalBitmap().ConvertToImage());
        // The disabled bitmap must have no strong green or red at all.
        const Hues disabled = CountHues(tool->GetDisabledBitmap().ConvertToImage());
        EXPECT_GT(r.green ? normal.green : normal.red, 60);
        EXPECT_EQ(disabled.green + disabled.red, 0);
    }
    // On the screen, before connecting: connect in colour, disconnect grey.
    wxtest::PumpFor(100);
    const Hues shown = CountHues(wxtest::ReadScreen(strip));
    EXPECT_GT(shown.green, 60);
    // Disconnect is disabled, so its red does not show, while connect's green does.
    EXPECT_EQ(shown.red, 0);
}

TEST_F(MainFrameTest, DisabledCommandsAreRefusedByKeyToolAndCheckBox)
{
    OpenFrame();
    // From here, every command outside the check range only records its id.
    std::vector<int>& ran = RecordCommands();

    Key(WXK_F6);                 // disconnect while not connected
    Key(WXK_F9);                 // send dialog
    Key('S', true);              // save
    Key('S', true, true);        // real-time save
    Key('R', true);
    // Toolbar clicks on disabled tools are dropped too.
    Tool(ID_DISCONNECT_DEVICE);
    Tool(ID_SHOW_PARAM_DLG);
    // The click is refused, and the box is reset, undoing the flip ClickCheckBox made first.
    ClickCheckBox(ID_CHECK_QUICKFILTER);
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(Find<wxCheckBox>(ID_CHECK_QUICKFILTER)->GetValue()) << "a refused click leaves the box as it was";
    EXPECT_FALSE(frame_->Commands().QuickFilterOn());

    Key(WXK_F5);
    EXPECT_EQ(ran, std::vector<int>{ID_CONNECT_DEVICE});

    ran.clear();
    // SetConnected on the frame updates the enabled state of tools and controls as well as the
    // dispatcher.
    frame_->SetConnected(true);
    EXPECT_FALSE(frame_->GetToolBar()->GetToolEnabled(ID_CONNECT_DEVICE));
    EXPECT_TRUE(frame_->GetToolBar()->GetToolEnabled(ID_SHOW_SEND_DLG));
    EXPECT_TRUE(Find<wxCheckBox>(ID_CHECK_QUICKFILTER)->IsThisEnabled());
    EXPECT_TRUE(Find<wxButton>(ID_SAVE_TRACE)->IsThisEnabled());

    Key(WXK_F5);                 // connect while connected: refused
    Key(WXK_F6);
    Key(WXK_F7);
    Key(WXK_F8);
    Key(WXK_F9);
    Key('E', true);
    Key('S', true, true);
    Tool(ID_SHOW_SEND_DLG);
    // F5 is absent because connect is now disabled; Ctrl+E and Ctrl+Shift+S run, and the last
    // entry is the tool click.
    EXPECT_EQ(ran, (std::vector<int>{ID_DISCONNECT_DEVICE, ID_SHOW_PARAM_DLG, ID_SHOW_FILTER_DLG,
                                     ID_SHOW_SEND_DLG, ID_QUICK_SET_PARAM, ID_REALTIME_SAVE, ID_SHOW_SEND_DLG}));

    // Keys outside the table go on to the focused window.
    wxKeyEvent plain(wxEVT_CHAR_HOOK);
    plain.m_keyCode = 'E';
    // False tells the caller the key is not the frame's, so normal processing delivers it.
    EXPECT_FALSE(frame_->HandleAcceleratorKey(plain));
}

TEST_F(MainFrameTest, KeyAndCheckBoxShareOneState)
{
    OpenFrame();
    auto* box = Find<wxCheckBox>(ID_CHECK_AUTOSCROLL);
    Key(WXK_F2);
    EXPECT_FALSE(box->GetValue());
    EXPECT_FALSE(frame_->IsAutoScroll());
    Key(WXK_F2);
    EXPECT_TRUE(box->GetValue());
    EXPECT_TRUE(frame_->IsAutoScroll());
    // The click turns auto-scroll off, and the next F2 turns it on again from that state.
    ClickCheckBox(ID_CHECK_AUTOSCROLL);
    EXPECT_FALSE(frame_->IsAutoScroll());
    Key(WXK_F2);
    EXPECT_TRUE(box->GetValue());
    EXPECT_TRUE(frame_->IsAutoScroll());

    Key(WXK_F3);
    EXPECT_TRUE(Find<wxCheckBox>(ID_CHECK_PAUSE)->GetValue());
    EXPECT_TRUE(frame_->IsPaused());
    // ClearPause unticks the box too.
    frame_->ClearPause();
    EXPECT_FALSE(Find<wxCheckBox>(ID_CHECK_PAUSE)->GetValue());
    EXPECT_FALSE(frame_->IsPaused());

    ClickCheckBox(ID_CHECK_SHOWSENT);
    EXPECT_FALSE(frame_->IsShowSent());
    Key(WXK_F4);
    EXPECT_TRUE(Find<wxCheckBox>(ID_CHECK_SHOWSENT)->GetValue());
    EXPECT_TRUE(frame_->IsShowSent());

    // Ctrl+F and box 134 act on one state, too (once connected).
    frame_->SetConnected(true);
    Key('F', true);
    EXPECT_TRUE(Find<wxCheckBox>(ID_CHECK_QUICKFILTER)->GetValue());
    EXPECT_TRUE(frame_->Commands().QuickFilterOn());
    ClickCheckBox(ID_CHECK_QUICKFILTER);
    EXPECT_FALSE(Find<wxCheckBox>(ID_CHECK_QUICKFILTER)->GetValue());
    EXPECT_FALSE(frame_->Commands().QuickFilterOn());
}

TEST_F(MainFrameTest, F12CyclesTabsAndF1EmptiesTheSelectedList)
{
    OpenFrame();
    wxNotebook* tabs = frame_->GetTabControl();
    ASSERT_NE(tabs, nullptr);

    // A received message with two data bytes, enough for one trace row.
    tCanMsg msg{};
    msg.ID = 0x123;
    msg.DLC = 2;
    CBUSTraceItem trace = MakeTraceItem(msg, TraceDirection::Received);
    frame_->GetTraceView()->AddTrace(trace);
    CBUSErrItem err{};
    frame_->GetErrView()->AddErr(err);
    wxtest::PumpFor(120);  // the lists publish their counts on a timer
    ASSERT_EQ(frame_->GetTraceView()->GetCount(), 1);
    ASSERT_EQ(frame_->GetErrView()->GetCount(), 1);

    Key(WXK_F12);
    EXPECT_EQ(tabs->GetSelection(), 1);
    Key(WXK_F1);  // on the error tab: only the error list
    // The counts change on the lists' timer, hence the pump before each check.
    wxtest::PumpFor(80);
    EXPECT_EQ(frame_->GetErrView()->GetCount(), 0);
    EXPECT_EQ(frame_->GetTraceView()->GetCount(), 1);

    Key(WXK_F12);  // from the last tab back to the first
    EXPECT_EQ(tabs->GetSelection(), 0);
    Key(WXK_F1);
    wxtest::PumpFor(80);
    EXPECT_EQ(frame_->GetTraceView()->GetCount(), 0);
}

TEST_F(MainFrameTest, FrameNotifyEmptiesTheMessagePaneOnlyForOne)
{
    OpenFrame();
    frame_->SetMessagePaneText(wxString::FromUTF8("正在保存"));
    // Notify codes 7 and 8 leave the message pane as it is.
    PostFrameNotify(frame_, 7);
    PostFrameNotify(frame_, 8);
    wxtest::PumpFor(30);
    EXPECT_EQ(U8(frame_->GetMessagePaneText()), "正在保存");
    PostFrameNotify(frame_, 1);
    // Code 1 empties it once the posted event is handled.
    EXPECT_TRUE(wxtest::PumpUntil([&] { return frame_->GetMessagePaneText().empty(); }));
}

// All three dialogs were shown and none of their stores reaches the folder:
// one box, each file named once, while the main window is still up.
TEST_F(MainFrameTest, ClosingTheProgramTellsTheDialogsFailedStoresOnce)
{
    OpenFrame();
    // Connected so that the three dialogs can be opened.
    Connect();
    ShowAndWaitMapped(ID_SHOW_PARAM_DLG, frame_->GetParamDlg());
    ShowAndWaitMapped(ID_SHOW_SEND_DLG, frame_->GetSendDlg());
    ShowAndWaitMapped(ID_SHOW_FILTER_DLG, frame_->GetFilterDlg());
    // Stops files from growing while the object lives; Active confirms the condition took hold
    // before the close.
    writefailure::FilesCannotGrow full;
    ASSERT_TRUE(full.Active());
    const std::string reason = "\n文件操作失败的原因是:" + writefailure::FilesCannotGrow::Reason();
    const std::string xml = (dir_ / "CANListPlugin.xml").string();
    // One box that names the settings file and the send-list file once each, each followed by the
    // reason, though three dialogs were shown.
    EXPECT_EQ(CloseFrameRecordingBoxes(),
              std::vector<std::string>{"无法保存设置文件 " + ini_ + "！" + reason + "\n无法保存发送列表文件 " + xml +
                                       "！" + reason});
}

// The ribbon's state is stored at the close as the dialogs' settings are:
// a store that fails is told in the same one box, while the window is up.
TEST_F(MainFrameTest, ClosingTheProgramTellsTheRibbonStatesFailedStore)
{
    OpenFrame();
    // Changes that give the ribbon state something to store.
    Key(WXK_F3);  // pause on
    Find<wxChoice>(ID_COMBO_FRAMETYPE)->SetSelection(1);
    writefailure::FilesCannotGrow full;
    ASSERT_TRUE(full.Active());
    // Only the settings file is named.
    EXPECT_EQ(CloseFrameRecordingBoxes(),
              std::vector<std::string>{"无法保存设置文件 " + ini_ + "！\n文件操作失败的原因是:" +
                                       writefailure::FilesCannotGrow::Reason()});
}

TEST_F(MainFrameTest, RibbonStateSurvivesARestart)
{
    OpenFrame();
    Key(WXK_F2);  // auto-scroll off
    Key(WXK_F3);  // pause on
    Key(WXK_F4);  // show-sent off
    // Ctrl+F is accepted only once connected.
    frame_->SetConnected(true);
    Key('F', true);  // quick filter on
    Find<wxChoice>(ID_COMBO_FRAMETYPE)->SetSelection(1);
    Find<wxChoice>(ID_COMBO_RESISTOR)->SetSelection(10);
    Find<wxChoice>(ID_COMBO_WORKMODE)->SetSelection(2);
    // ChangeValue sets the text without sending a change event.
    Find<CXTPControlMaskEditCtrl>(ID_EDIT_FILTERID)->ChangeValue(wxT("00000123"));
    CloseFrame();

    // The record is read back as raw bytes from section MainOpInfo, key CanOpInfo, of the settings
    // file.
    std::array<uint8_t, kMainOpInfoSize> bytes{};
    ASSERT_TRUE(ReadProfileRecord(ini_, "MainOpInfo", "CanOpInfo", bytes));
    const auto stored = DecodeMainOpInfo(bytes);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->AutoScroll, 0u);
    EXPECT_EQ(stored->Pause, 1u);
    EXPECT_EQ(stored->ShowSent, 0u);
    EXPECT_EQ(stored->FilterOn, 1u);
    // The work mode is stored as selected, 2, and the rate as index 7 with 100 Kbps.
    EXPECT_EQ(stored->WorkMode, 2u);
    EXPECT_EQ(stored->BaudIndex, 7u);
    EXPECT_EQ(stored->BaudKbps, 100u);
    EXPECT_EQ(stored->FrameType, 1u);
    EXPECT_EQ(stored->FilterId, 0x123u);
    EXPECT_EQ(stored->ResIndex, 10u);

    // A second window reads the stored record at start.
    OpenFrame();
    EXPECT_FALSE(Find<wxCheckBox>(ID_CHECK_AUTOSCROLL)->GetValue());
    EXPECT_TRUE(Find<wxCheckBox>(ID_CHECK_PAUSE)->GetValue());
    EXPECT_FALSE(Find<wxCheckBox>(ID_CHECK_SHOWSENT)->GetValue());
    EXPECT_TRUE(Find<wxCheckBox>(ID_CHECK_QUICKFILTER)->GetValue());
    EXPECT_FALSE(Find<wxCheckBox>(ID_CHECK_QUICKFILTER)->IsThisEnabled()) << "restored, but not connected";
    EXPECT_FALSE(frame_->IsAutoScroll());
    EXPECT_TRUE(frame_->IsPaused());
    EXPECT_FALSE(frame_->IsShowSent());
    EXPECT_TRUE(frame_->Commands().QuickFilterOn());
    EXPECT_EQ(frame_->GetFrameTypeIndex(), 1);
    EXPECT_EQ(frame_->GetResistorIndex(), 10);
    EXPECT_EQ(U8(frame_->GetFilterIdText()), "00000123");
    // The bit-timing settings decide mode and rate, not the stored record.
    EXPECT_EQ(frame_->GetWorkModeIndex(), 0);
    EXPECT_EQ(frame_->GetBaudRateIndex(), 7);
}

TEST_F(MainFrameTest, OutOfRangeStoredStateIsClamped)
{
    // Each value is outside what the ribbon offers: the frame type list has 2 items and the
    // resistor list 11, so 5 and 11 are past the end.
    tMainOpInfo info;
    info.AutoScroll = 7;
    info.Pause = 7;
    info.FrameType = 5;
    info.ResIndex = 11;
    info.FilterId = 0xABCDEF;
    ASSERT_TRUE(SaveMainOpInfo(ini_, info));
    OpenFrame();
    // Traced: the out-of-range values come out as the defaults, with auto-scroll on, pause off,
    // and index 0 for frame type and resistor.
    EXPECT_TRUE(Find<wxCheckBox>(ID_CHECK_AUTOSCROLL)->GetValue());
    EXPECT_FALSE(Find<wxCheckBox>(ID_CHECK_PAUSE)->GetValue());
    EXPECT_EQ(frame_->GetFrameTypeIndex(), 0);
    EXPECT_EQ(frame_->GetResistorIndex(), 0);
    // The filter id is written back as eight hex digits with leading zeros.
    EXPECT_EQ(U8(frame_->GetFilterIdText()), "00ABCDEF");
}

TEST_F(MainFrameTest, NoRateSelectionIsStoredAsNone)
{
    OpenFrame();
    frame_->SelectBaudRate(16);  // the bit-timing dialog's custom timing
    // Index 16 is one past the sixteen rates, so the choice is left without a selection.
    EXPECT_EQ(frame_->GetBaudRateIndex(), wxNOT_FOUND);
    CloseFrame();
    std::array<uint8_t, kMainOpInfoSize> bytes{};
    ASSERT_TRUE(ReadProfileRecord(ini_, "MainOpInfo", "CanOpInfo", bytes));
    const auto stored = DecodeMainOpInfo(bytes);
    ASSERT_TRUE(stored.has_value());
    // No selection is stored as index 0xFFFFFFFF with a rate of 0.
    EXPECT_EQ(stored->BaudIndex, 0xFFFFFFFFu);
    EXPECT_EQ(stored->BaudKbps, 0u);
}

TEST_F(MainFrameTest, MissingSettingsFolderStoresNothingAndSaysNothing)
{
    // The settings file path points into a folder that does not exist.
    ini_ = (dir_ / "NoAppInfo" / "CANInfo.ini").string();
    OpenFrame();
    Key(WXK_F3);
    CloseFrame();
    // The close creates neither the folder nor the file, and shows no box.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "NoAppInfo"));
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Count(), 0u);
}

TEST_F(MainFrameTest, HexEditTypingAndPasting)
{
    OpenFrame();
    auto* edit = Find<CXTPControlMaskEditCtrl>(ID_EDIT_FILTERID);
    edit->ChangeValue(wxT("1A2B3C4D"));

    // Delivers one character to the edit's char handler; characters outside ASCII carry no key
    // code, only their Unicode value.
    auto type = [&](wxChar32 ch) {
        wxKeyEvent ev(wxEVT_CHAR);
        ev.m_keyCode = ch < 128 ? static_cast<int>(ch) : WXK_NONE;
        ev.m_uniChar = ch;
        ev.SetEventObject(edit);
        edit->ProcessWindowEvent(ev);
    };

    edit->SetSelection(3, 3);
    // Traced: typing at 3 inserts, shifts the rest right and drops the last digit (1A2 + 9 +
    // B3C4), leaving the caret after the new digit.
    type('9');
    EXPECT_EQ(U8(edit->GetValue()), "1A29B3C4");
    EXPECT_EQ(edit->GetInsertionPoint(), 4);

    edit->SetSelection(2, 6);  // "29B3"
    // The selection 29B3 is replaced by the one digit, upper-cased, and the end is padded with
    // zeros: 1A + F + C4 + 000.
    type('f');
    EXPECT_EQ(U8(edit->GetValue()), "1AFC4000");
    EXPECT_EQ(edit->GetInsertionPoint(), 3);

    // None of the three characters below changes the value, and backspace sent as a char event
    // does not edit either.
    type('g');
    type(0x4E41);  // a CJK character whose low byte is 'A'
    type(WXK_BACK);
    EXPECT_EQ(U8(edit->GetValue()), "1AFC4000");

    // Text that bypasses the key handler (paste, input method): cleaned,
    // upper-cased and brought to eight digits.
    edit->SetValue(wxString::FromUTF8("12ab中x"));
    // Events are pumped so the cleanup has run before the check.
    wxtest::PumpFor(20);
    // Traced: 12ab is kept and upper-cased, 中 and x are dropped, and four zeros pad to eight
    // digits.
    EXPECT_EQ(U8(edit->GetValue()), "12AB0000");
    edit->SetValue(wxT("9abcdef0123"));
    wxtest::PumpFor(20);
    // Too long, so only the first eight digits stay.
    EXPECT_EQ(U8(edit->GetValue()), "9ABCDEF0");
    // Delete at 2: the window closes up, the rule pads the end.
    edit->SetSelection(2, 2);
    edit->Remove(2, 3);
    wxtest::PumpFor(20);
    // Removing the B from 9ABCDEF0 gives 9ACDEF0, padded to 9ACDEF00, with the caret left at 2.
    EXPECT_EQ(U8(edit->GetValue()), "9ACDEF00");
    EXPECT_EQ(edit->GetInsertionPoint(), 2);
    // The frame reads the edit's text as a hex number.
    EXPECT_EQ(frame_->GetFilterId(), 0x9ACDEF00u);
}

TEST_F(MainFrameTest, RealKeysReachTheDispatcherWhateverHasTheFocus)
{
    OpenFrame();
    // Real input goes to the active window, so the frame is raised first.
    frame_->Raise();
    wxUIActionSimulator sim;

    // F3 (pause) and Ctrl+S (save, refused while not connected, so it must
    // be used up without a trace in the edit) from every place the focus
    // may be in.
    struct Place {
        const char* name;
        wxWindow* window;
    };
    const Place places[] = {
        {"trace list", frame_->GetTraceView()->GetListCtrl()},
        {"error list", frame_->GetErrView()->GetListCtrl()},
        {"filter edit", Find<CXTPControlMaskEditCtrl>(ID_EDIT_FILTERID)},
        {"rate combo", Find<wxChoice>(ID_COMBO_BAUDRATE)},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        // The error list is on the second tab, which must be shown before the list can take the
        // focus.
        if (p.window == frame_->GetErrView()->GetListCtrl()) frame_->GetTabControl()->SetSelection(1);
        p.window->SetFocus();
        // Focus changes arrive through the event loop, hence the wait until the focus is in place.
        ASSERT_TRUE(wxtest::PumpUntil([&] { return wxWindow::FindFocus() == p.window; }));
        const bool before = frame_->IsPaused();
        // Each F3 flips pause, so the check compares against the state before the key.
        sim.Char(WXK_F3);
        EXPECT_TRUE(wxtest::PumpUntil([&] { return frame_->IsPaused() != before; }))
            << "F3 from the keyboard did not reach the frame";
        sim.Char('s', wxMOD_CONTROL);
        wxtest::PumpFor(50);
    }
    // After all the keys, the edit still holds its initial zeros.
    EXPECT_EQ(U8(frame_->GetFilterIdText()), "00000000");

    // In the filter edit, Ctrl+F is the quick filter's key, not a character,
    // and stays refused while not connected; letters are typed.
    auto* edit = Find<CXTPControlMaskEditCtrl>(ID_EDIT_FILTERID);
    edit->SetFocus();
    edit->SetSelection(0, 0);
    wxtest::PumpFor(50);
    // The frame uses up Ctrl+F and, while disconnected, does nothing with it; the plain a is typed
    // at 0 and upper-cased, pushing the last zero out.
    sim.Char('f', wxMOD_CONTROL);
    sim.Char('a');
    wxtest::PumpFor(150);
    EXPECT_FALSE(frame_->Commands().QuickFilterOn());
    EXPECT_EQ(U8(edit->GetValue()), "A0000000");
}

TEST_F(MainFrameTest, TabLeavesTheFilterEdit)
{
    OpenFrame();
    frame_->Raise();
    auto* edit = Find<CXTPControlMaskEditCtrl>(ID_EDIT_FILTERID);
    edit->SetFocus();
    edit->SetSelection(0, 0);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return wxWindow::FindFocus() == edit; }));
    wxUIActionSimulator sim;
    // Tab must move the focus on rather than be taken by the edit, and must leave the edit's text
    // alone.
    sim.Char(WXK_TAB);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return wxWindow::FindFocus() != edit; }))
        << "the focus stays in the filter edit";
    EXPECT_EQ(U8(edit->GetValue()), "00000000");
}

TEST(AboutBox, CaptionVersionAndButton)
{
    // The dialog is built on the host frame, without the main window.
    CAboutDlg dlg(wxtest::HostFrame());
    EXPECT_EQ(U8(dlg.GetTitle()), "关于Velquist");
    auto* version = dynamic_cast<wxStaticText*>(dlg.FindWindow(ID_ABOUT_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(U8(version->GetLabel()), "版本 1.01.0");
    auto* ok = dynamic_cast<wxButton*>(dlg.FindWindow(wxID_OK));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(U8(ok->GetLabel()), "确定");
}

TEST(LibraryMessage, ShownInABoxOnTheUserInterfaceThread)
{
    // While the sink is set, boxes go to the recorder instead of the screen.
    SetMessageSink(wxtest::MessageRecorder::Instance().Sink());
    std::thread worker([] { ShowLibraryMessage("设备已被其他程序打开"); });
    worker.join();
    // A call from another thread only queues the box, which is shown once the user interface
    // thread handles events.
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Count(), 0u) << "nothing is shown from the library's thread";
    ASSERT_TRUE(wxtest::PumpUntil([] { return wxtest::MessageRecorder::Instance().Count() == 1; }));
    const wxtest::RecordedMessage box = wxtest::MessageRecorder::Instance().Last();
    EXPECT_EQ(box.text, "设备已被其他程序打开");
    EXPECT_EQ(box.caption, "Velquist");
    // The style is wxOK and nothing else.
    EXPECT_EQ(box.style, static_cast<long>(wxOK));
    // Puts back an empty sink for later tests.
    SetMessageSink({});
}
