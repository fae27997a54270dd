/*
 * Implements the main window: Create builds the status bar, the strip, the ribbon and the view,
 * then binds events, creates the saves and the modeless dialogs, and restores the ribbon state.
 * Every command, whether from a button, check box, menu item or accelerator key, is translated to
 * a command id and run through m_commands by DispatchCommand, and the update-UI handler shows the
 * same enable and check rules on the controls. State changes coming from other parts (connection,
 * pause, scrolling) go through m_commands and are followed by RefreshCommandUI, which also keeps
 * the keyboard focus on an enabled control. Closing stores the dialogs' and ribbon's settings
 * once, then ShutDown stops the threads, the saves and the connection in that order; the
 * destructor runs the same shutdown when no close happened.
 */
#include "mainfrm.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/bar.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "aboutdlg.h"
#include "apppaths.h"
#include "buserrlistview.h"
#include "bustracelistview.h"
#include "fwupgradedlg.h"
#include "hexscan.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "morvatelview.h"
#include "morvateltexts.h"
#include "nwsoftupgdlg.h"
#include "softupgradedlg.h"
#include "xtpcontrolmaskedit.h"

using namespace morvatel;

wxDEFINE_EVENT(EVT_FRAME_NOTIFY, wxThreadEvent);
wxDEFINE_EVENT(EVT_DEVICE_LOST, wxThreadEvent);

// A null frame is ignored. wxQueueEvent takes ownership of the heap event and may be called from
// any thread; the frame handles it later in OnFrameNotifyEvent.
void PostFrameNotify(wxEvtHandler* frame, int value)
{
    if (!frame) return;
    auto* event = new wxThreadEvent(EVT_FRAME_NOTIFY);
    event->SetInt(value);
    wxQueueEvent(frame, event);
}

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame()
{
    // A window destroyed without being closed (start-up failure, tests)
    // still stores its state and lets the connection go.
    ShutDown();
}

bool CMainFrame::Create(wxWindow* parent, const std::string& iniPath)
{
    // An empty path falls back to the default settings file in AppInfo.
    m_iniPath = iniPath.empty() ? AppInfoFile(kMainOpInfoFile) : iniPath;
    if (!wxFrame::Create(parent, wxID_ANY, MvText(text::kAppTitle), wxDefaultPosition, wxSize(1180, 760)))
        return false;

    // The parts are built in order: status bar, strip, ribbon. Any failure returns false, and the
    // caller destroys the frame.
    if (!CreateStatusBarPanes()) {
        wxLogDebug("Failed to create Status Bar");
        return false;
    }
    if (!CreateStrip()) return false;
    if (!CreateRibbon()) {
        wxLogDebug("Failed to create ribbon");
        return false;
    }

    m_view = new CMorvatelView(this);
    auto* client = new wxBoxSizer(wxVERTICAL);
    // The ribbon keeps its own height; the view takes the remaining space.
    client->Add(m_ribbon, 0, wxEXPAND);
    client->Add(m_view, 1, wxEXPAND);
    SetSizer(client);

    BindCommands();
    CreateSaves();
    // Applies the default theme and sets m_theme, so the theme items are checked from the start.
    OnSetTheme(ID_THEME_BLUE);

    // The dialogs must exist before GetParamSelection, which reads the bit-timing dialog's mode
    // and rate for the two combos.
    if (!CreateModelessDialogs()) return false;
    int workMode = 0, baudIndex = 0;
    GetParamSelection(workMode, baudIndex);
    SelectWorkMode(workMode);
    SelectBaudRate(baudIndex);

    // This runs after the combos exist, and it selects them again from the same dialog values.
    LoadUiState();

    // The view hands its tab control and lists over; the trace list follows
    // the auto-scroll state restored just before.
    m_tabControl = m_view->GetTabControl();
    m_traceView = m_view->GetTraceView();
    m_errView = m_view->GetErrView();
    m_traceView->SetAutoScroll(m_commands.AutoScroll());

    // Lays out the view, then applies the enable states at once rather than waiting for idle time.
    Layout();
    RefreshCommandUI();
    return true;
}

void CMainFrame::BindCommands()
{
    // m_commands calls back into the frame when auto-scroll changes or the quick filter is
    // switched.
    m_commands.onAutoScrollChanged = [this](bool on) {
        if (m_traceView) m_traceView->SetAutoScroll(on);
    };
    m_commands.applyQuickFilter = [this] { ApplyQuickFilter(); };

    struct Entry {
        int id;
        void (CMainFrame::*fn)();
    };
    // Maps command ids to member functions; each entry becomes a handler in the dispatcher below.
    static constexpr Entry kHandlers[] = {
        {ID_CONNECT_DEVICE, &CMainFrame::OnConnectDevice},
        {ID_DISCONNECT_DEVICE, &CMainFrame::OnDisconnectDevice},
        {ID_CLEAR_LIST, &CMainFrame::OnClearList},
        {ID_SAVE_TRACE, &CMainFrame::OnSaveTrace},
        {ID_REALTIME_SAVE, &CMainFrame::OnRealTimeSave},
        {ID_QUICK_SET_PARAM, &CMainFrame::OnQuickSetParam},
        {ID_SHOW_PARAM_DLG, &CMainFrame::OnShowParamDlg},
        {ID_SHOW_FILTER_DLG, &CMainFrame::OnShowFilterDlg},
        {ID_SHOW_SEND_DLG, &CMainFrame::OnShowSendDlg},
        {ID_SET_TERMINATION, &CMainFrame::OnSetTermination},
        {ID_NEXT_TAB, &CMainFrame::OnNextTab},
        {ID_SOFT_UPGRADE, &CMainFrame::OnSoftUpgrade},
        {ID_FW_UPGRADE, &CMainFrame::OnFwUpgrade},
        {ID_CHECK_UPDATE, &CMainFrame::OnCheckUpdate},
        {ID_APP_ABOUT, &CMainFrame::OnAppAbout},
    };
    // Each lambda captures the frame and the member pointer, so m_commands can run it by id.
    for (const Entry& e : kHandlers) m_commands.SetHandler(e.id, [this, fn = e.fn] { (this->*fn)(); });
    // The theme ids form a contiguous range, and each one is bound to OnSetTheme with its own id.
    for (int id = ID_THEME_BLUE; id <= ID_THEME_AQUA; ++id) m_commands.SetHandler(id, [this, id] { OnSetTheme(id); });

    // Controls, tools and menu items of every kind reach the one dispatcher.
    auto bindCommands = [this](const wxEventTypeTag<wxCommandEvent>& type) {
        Bind(type, &CMainFrame::OnCommandEvent, this, ID_CHECK_FIRST, ID_CHECK_LAST);
        Bind(type, &CMainFrame::OnCommandEvent, this, ID_COMMAND_FIRST, ID_COMMAND_LAST);
        // Window ids from the WindowIdOf range are mapped back to command ids by CommandIdOfWindow
        // in OnCommandEvent.
        Bind(type, &CMainFrame::OnCommandEvent, this, WindowIdOf(ID_COMMAND_FIRST), WindowIdOf(ID_COMMAND_LAST));
        Bind(type, &CMainFrame::OnCommandEvent, this, ID_APP_ABOUT);
    };
    bindCommands(wxEVT_BUTTON);
    bindCommands(wxEVT_CHECKBOX);
    bindCommands(wxEVT_MENU);
    Bind(wxEVT_MENU, &CMainFrame::OnAppMenu, this, ID_APP_MENU);
    // The two combos call their handlers directly instead of going through the dispatcher.
    Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnWorkModeExecute(); }, ID_COMBO_WORKMODE);
    Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnBaudRateExecute(); }, ID_COMBO_BAUDRATE);

    // The update-UI ranges match the command ranges, plus the ribbon inputs and the themes, so
    // every bound control shows the dispatcher's rules.
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommandUI, this, ID_CHECK_FIRST, ID_CHECK_LAST);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommandUI, this, ID_RIBBON_INPUT_FIRST, ID_RIBBON_INPUT_LAST);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommandUI, this, ID_THEME_BLUE, ID_THEME_AQUA);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommandUI, this, ID_COMMAND_FIRST, ID_COMMAND_LAST);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommandUI, this, WindowIdOf(ID_COMMAND_FIRST),
         WindowIdOf(ID_COMMAND_LAST));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommandUI, this, ID_APP_ABOUT);

    // The char hook sees a key before the focused child does, which is what lets accelerators work
    // from any control.
    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    Bind(wxEVT_CHILD_FOCUS, &CMainFrame::OnChildFocus, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnCloseWindow, this);
    Bind(EVT_FRAME_NOTIFY, &CMainFrame::OnFrameNotifyEvent, this);
    Bind(EVT_DEVICE_LOST, &CMainFrame::OnDeviceLostEvent, this);
}

// ---- Commands ---------------------------------------------------------------

bool CMainFrame::DispatchCommand(int id)
{
    if (m_shutDown) return false;  // the window is closing (it may wait for a save)
    // Execute returns false for a disabled or unknown id. The controls are refreshed either way.
    const bool ran = m_commands.Execute(id);
    RefreshCommandUI();
    return ran;
}

bool CMainFrame::HandleAcceleratorKey(const wxKeyEvent& event)
{
    // Chords with Alt or Meta are never in the table, so they pass on to the focused control.
    if (event.AltDown() || event.MetaDown()) return false;
    const int code = event.GetKeyCode();
    KeyChord key;
    // F-keys are numbered from 1 (WXK_F5 becomes KeyF(5)), and lowercase letters fold to uppercase
    // ('e' becomes 'E').
    if (code >= WXK_F1 && code <= WXK_F24)
        key.code = KeyF(code - WXK_F1 + 1);
    else if (code >= 'A' && code <= 'Z')
        key.code = code;
    else if (code >= 'a' && code <= 'z')
        key.code = code - 'a' + 'A';
    else
        return false;
    key.ctrl = event.ControlDown();
    key.shift = event.ShiftDown();
    const int id = CommandForKey(key);
    // An id of 0 means no command has this chord.
    if (id == 0) return false;
    DispatchCommand(id);
    // A key in the table is consumed even when its command was refused.
    return true;
}

void CMainFrame::RefreshCommandUI()
{
    // Sends update-UI events through the frame and all of its children now.
    UpdateWindowUI(wxUPDATE_UI_RECURSE);
    KeepKeysReachable();
}

void CMainFrame::OnChildFocus(wxChildFocusEvent& event)
{
    event.Skip();
    // The event names the frame's direct child; the control itself is the
    // one with the focus now.
    wxWindow* focus = FindFocus();
    // Only a window inside this frame is remembered; m_lastFocus is a weak reference, so it clears
    // if that window is destroyed.
    m_lastFocus = focus && wxGetTopLevelParent(focus) == this ? focus : event.GetWindow();
}

void CMainFrame::KeepKeysReachable()
{
    // The keys reach the frame's char hook only while one of its children
    // has the focus, and a disabled control holds none: the button just used
    // for a command that is disabled now (or the update button, when an
    // update ends with the device closed) would leave the keyboard dead.
    if (m_shutDown || !m_traceView) return;
    wxWindow* focus = FindFocus();
    if (focus && focus != this && wxGetTopLevelParent(focus) != this)
        return;  // another window of the program has the keys
    // With no focus, or the focus on the frame itself, the control that held it last is judged
    // instead.
    if (!focus || focus == this) focus = m_lastFocus;  // what gets the focus back
    if (focus && focus != this && focus->IsEnabled()) return;
    // The trace list is the fallback that keeps keys reaching the char hook.
    m_traceView->GetListCtrl()->SetFocus();
}

void CMainFrame::OnCommandEvent(wxCommandEvent& event) { DispatchCommand(CommandIdOfWindow(event.GetId())); }

void CMainFrame::OnUpdateCommandUI(wxUpdateUIEvent& event)
{
    const int id = CommandIdOfWindow(event.GetId());
    // Ids that are not commands are skipped so that other handlers can serve them.
    if (!FindCommand(id)) {
        event.Skip();
        return;
    }
    event.Enable(m_commands.IsEnabled(id));
    if (id == ID_REALTIME_SAVE)
        event.SetText(MvText(IsRealTimeSaveActive() ? text::kStopSaveCaption : text::kRealTimeSaveCaption));
    if (id >= ID_CHECK_FIRST && id <= ID_CHECK_LAST) event.Check(m_commands.CheckState(id) != 0);
    if (id >= ID_THEME_BLUE && id <= ID_THEME_AQUA) event.Check(id == m_theme);
}

void CMainFrame::OnCharHook(wxKeyEvent& event)
{
    if (!HandleAcceleratorKey(event)) event.Skip();
}

void CMainFrame::OnAppMenu(wxCommandEvent&)
{
    // The popup's About item comes back as wxEVT_MENU with ID_APP_ABOUT, which is bound to the
    // dispatcher.
    wxMenu menu;
    menu.Append(ID_APP_ABOUT, MvText(text::kAppMenuAbout));
    PopupMenu(&menu, 0, 0);
}

void CMainFrame::SetConnected(bool connected)
{
    // The enable rules depend on the connection state, so the controls are refreshed right away;
    // the three methods below do the same after their state changes.
    m_commands.SetConnected(connected);
    RefreshCommandUI();
}

void CMainFrame::ClearPause()
{
    m_commands.ClearPause();
    RefreshCommandUI();
}

void CMainFrame::DisableAutoScroll()
{
    m_commands.DisableAutoScroll();
    RefreshCommandUI();
}

void CMainFrame::PauseTrace()
{
    m_commands.PauseTrace();
    RefreshCommandUI();
}

// ---- Ribbon inputs -------------------------------------------------------------

int CMainFrame::GetWorkModeIndex() const { return m_workMode ? m_workMode->GetSelection() : -1; }
// Each getter returns -1 when its control was not built.
int CMainFrame::GetBaudRateIndex() const { return m_baudRate ? m_baudRate->GetSelection() : -1; }
int CMainFrame::GetFrameTypeIndex() const { return m_frameType ? m_frameType->GetSelection() : -1; }
int CMainFrame::GetResistorIndex() const { return m_resistor ? m_resistor->GetSelection() : -1; }
wxString CMainFrame::GetFilterIdText() const { return m_filterId ? m_filterId->GetFixedValue() : wxString(); }
// Parses the edit's text as hexadecimal through its UTF-8 form.
uint32_t CMainFrame::GetFilterId() const { return ScanHex(GetFilterIdText().utf8_string()); }

namespace {
// A null choice is ignored. An index outside [0, count) clears the selection; for example, with 3
// items, both 3 and -1 give wxNOT_FOUND.
void SelectIndex(wxChoice* choice, int index)
{
    if (!choice) return;
    const bool inRange = index >= 0 && static_cast<unsigned>(index) < choice->GetCount();
    choice->SetSelection(inRange ? index : wxNOT_FOUND);
}
}  // namespace

void CMainFrame::SelectWorkMode(int index) { SelectIndex(m_workMode, index); }
void CMainFrame::SelectBaudRate(int index) { SelectIndex(m_baudRate, index); }
void CMainFrame::SelectResistor(int index) { SelectIndex(m_resistor, index); }

// ---- Status bar -----------------------------------------------------------------

void CMainFrame::SetMessagePaneText(const wxString& text)
{
    // The text is kept so that DoGiveHelp can restore it after tool help is hidden.
    m_message = text;
    if (wxStatusBar* bar = GetStatusBar()) bar->SetStatusText(text, 0);
}

void CMainFrame::DoGiveHelp(const wxString& help, bool show)
{
    // The message is the program's state (a lost device, a save running),
    // not whatever the pane showed when the pointer reached the tool: a
    // connect made from the tool itself must not get "设备断开" back.
    if (wxStatusBar* bar = GetStatusBar()) bar->SetStatusText(show ? help : m_message, 0);
}

void CMainFrame::OnStatusBarMotion(wxMouseEvent& event)
{
    // Skip lets the status bar keep its own mouse handling.
    event.Skip();
    wxStatusBar* bar = GetStatusBar();
    wxRect pane;
    if (!bar || !bar->GetFieldRect(0, pane)) return;
    // Only the message pane has a tooltip.
    if (pane.Contains(event.GetPosition())) {
        // The tooltip is set only when it is absent, so continued motion over the pane does not
        // reset it.
        if (!bar->GetToolTip()) bar->SetToolTip(MvText(text::kMessagePaneTip));
    } else if (bar->GetToolTip()) {
        bar->UnsetToolTip();
    }
}

// ---- Window side operations ---------------------------------------------------------

void CMainFrame::OnFrameNotifyEvent(wxThreadEvent& event) { OnFrameNotify(event.GetInt()); }

void CMainFrame::OnDeviceLostEvent(wxThreadEvent& event)
{
    // The extra long carries the connection number the status thread was started for.
    OnDeviceLost(static_cast<uint32_t>(event.GetExtraLong()));
}

void CMainFrame::OnFrameNotify(int value)
{
    // 1: a full trace save finished. 7 and 8 (an update dialog opened or
    // closed) and anything else change nothing.
    if (value == 1) {
        SetMessagePaneText(wxString());
        RefreshCommandUI();
    }
}

void CMainFrame::OnSetTheme(int themeId)
{
    // Out-of-range ids are ignored before they index kSchemes, whose rows run blue, black, silver,
    // aqua from ID_THEME_BLUE.
    if (themeId < ID_THEME_BLUE || themeId > ID_THEME_AQUA) return;
    if (m_ribbon) {
        struct Scheme {
            wxColour primary, secondary, tertiary;
        };
        static const Scheme kSchemes[] = {
            {wxColour(194, 216, 241), wxColour(255, 223, 114), wxColour(0, 0, 0)},    // blue
            {wxColour(83, 83, 83), wxColour(255, 223, 114), wxColour(255, 255, 255)}, // black
            {wxColour(208, 212, 217), wxColour(255, 223, 114), wxColour(0, 0, 0)},    // silver
            {wxColour(180, 226, 230), wxColour(255, 223, 114), wxColour(0, 0, 0)},    // aqua
        };
        const Scheme& s = kSchemes[themeId - ID_THEME_BLUE];
        m_ribbon->GetArtProvider()->SetColourScheme(s.primary, s.secondary, s.tertiary);
        m_ribbon->Refresh();
    }
    // m_theme changes even without a ribbon, so the theme menu's check still follows.
    m_theme = themeId;
    Refresh();
}

void CMainFrame::OnClearList()
{
    // Without a tab control, wxNOT_FOUND is passed on and ClearTargetForTab decides what to clear.
    const int selected = m_tabControl ? m_tabControl->GetSelection() : wxNOT_FOUND;
    switch (ClearTargetForTab(selected)) {
    case ClearTarget::TraceList:
        if (m_traceView) m_traceView->Clear();
        break;
    case ClearTarget::ErrorList:
        if (m_errView) m_errView->Clear();
        break;
    case ClearTarget::None: break;
    }
}

void CMainFrame::OnNextTab()
{
    if (!m_tabControl) return;
    const int next = NextTabIndex(m_tabControl->GetSelection(), static_cast<int>(m_tabControl->GetPageCount()));
    // A negative index from NextTabIndex leaves the selection as it is.
    if (next >= 0) m_tabControl->SetSelection(next);
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg dlg(this);
    dlg.ShowModal();
}

void CMainFrame::LoadUiState()
{
    tMainOpInfo info;
    if (!LoadMainOpInfo(m_iniPath, info)) return;  // defaults stay
    // The loaded values are kept, with mode and rate replaced just below.
    m_loadInfo = info;

    m_commands.SetCheckState(ID_CHECK_AUTOSCROLL, static_cast<int>(info.AutoScroll));
    m_commands.SetCheckState(ID_CHECK_PAUSE, static_cast<int>(info.Pause));
    m_commands.SetCheckState(ID_CHECK_SHOWSENT, static_cast<int>(info.ShowSent));
    m_commands.SetCheckState(ID_CHECK_QUICKFILTER, static_cast<int>(info.FilterOn));

    // Mode and rate always follow the bit-timing settings.
    int workMode = 0, baudIndex = 0;
    GetParamSelection(workMode, baudIndex);
    m_loadInfo.WorkMode = static_cast<uint8_t>(workMode);
    m_loadInfo.BaudIndex = static_cast<uint32_t>(baudIndex);
    SelectWorkMode(workMode);
    SelectBaudRate(baudIndex);

    SelectIndex(m_frameType, info.FrameType);
    // Shows the filter as eight uppercase hex digits (0x1A becomes "0000001A"); ChangeValue sets
    // the text without sending a text event.
    if (m_filterId) m_filterId->ChangeValue(wxString::Format("%08X", info.FilterId));
    SelectResistor(info.ResIndex);
    RefreshCommandUI();
}

tStoreFailures CMainFrame::SaveUiState()
{
    // Nothing is stored before the ribbon is built or after one store. The flag is set before
    // storing, so a failed store is not retried.
    if (!m_ribbonBuilt || m_uiStateStored) return {};
    m_uiStateStored = true;
    // Fields not assigned here keep whatever m_saveInfo already held.
    tMainOpInfo& s = m_saveInfo;
    s.AutoScroll = static_cast<uint32_t>(m_commands.CheckState(ID_CHECK_AUTOSCROLL));
    s.Pause = static_cast<uint32_t>(m_commands.CheckState(ID_CHECK_PAUSE));
    s.ShowSent = static_cast<uint32_t>(m_commands.CheckState(ID_CHECK_SHOWSENT));
    s.FilterOn = static_cast<uint32_t>(m_commands.CheckState(ID_CHECK_QUICKFILTER));
    s.WorkMode = static_cast<uint8_t>(GetWorkModeIndex());
    s.BaudIndex = static_cast<uint32_t>(GetBaudRateIndex());
    // The rate in kbps is the leading number of the selected rate's text.
    s.BaudKbps = LeadingDecimal(m_baudRate->GetStringSelection().utf8_string());
    s.FrameType = static_cast<uint8_t>(GetFrameTypeIndex());
    s.FilterId = GetFilterId();
    s.ResIndex = static_cast<uint8_t>(GetResistorIndex());
    return StoreMainOpInfo(m_iniPath, s);
}

// ---- Closing and destruction ------------------------------------------------------------

void CMainFrame::OnCloseWindow(wxCloseEvent& event)
{
    // A second close while the first one waits for a save changes nothing.
    if (m_closing) {
        // A second close is vetoed when it can be; otherwise it just returns.
        if (event.CanVeto()) event.Veto();
        return;
    }
    m_closing = true;
    // Failures from the dialogs, the filter banks and the ribbon are collected and reported
    // together, once.
    tStoreFailures failed = CloseModelessDialogs();
    AddStoreFailures(failed, SaveFilterDialog());
    AddStoreFailures(failed, SaveUiState());
    TellStoreFailures(failed);
    // With true, the window keeps handling events while it waits for the saves; the destructor's
    // later ShutDown then returns at once.
    ShutDown(true);
    Destroy();
}

void CMainFrame::ShutDown(bool fromClose)
{
    // Runs once, whether reached from a close or from the destructor.
    if (m_shutDown) return;
    m_shutDown = true;
    SaveUiState();  // without a close (start-up failure) nobody is there to tell
    // No row reaches a save once the producers stopped; the saves end
    // before the bus is stopped and the device closed.
    ShutDownConnectionThreads();
    ShutDownSaves(fromClose);
    ShutDownConnection();
}

// ---- Commands of later parts ------------------------------------------------------------

void CMainFrame::OnSoftUpgrade()
{
    // Each upgrade or update dialog runs modally; the frame waits until it closes.
    CSoftUpgradeDlg dlg(this);
    dlg.ShowModal();
}

void CMainFrame::OnFwUpgrade()
{
    CFwUpgradeDlg dlg(this);
    dlg.ShowModal();
}
void CMainFrame::OnCheckUpdate()
{
    CNwSoftUpgDlg dlg(this);
    dlg.ShowModal();
}
