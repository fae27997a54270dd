// Building the main window's bars: the status bar, the strip above the
// ribbon and the ribbon with its two pages.
#include <wx/artprov.h>
#include <wx/log.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <cstring>
#include <string>
#include <utility>

#include "bustables.h"
#include "commandicons.h"
#include "mainfrm.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"
#include "xtpcontrolmaskedit.h"

using namespace morvatel;

namespace {

// Status bar: the message pane (width 110 plus 8 pixels of margin on each
// side) and a pane that takes the rest.
constexpr int kMessagePaneWidth = 110 + 2 * 8;

// The tooltip of a command: its title (after the line break) above its
// description (before it).
wxString TipOf(int id)
{
    const char* both = text::CommandTipText(id);
    if (!both) return wxString();
    const char* nl = std::strchr(both, '\n');
    if (!nl) return wxString::FromUTF8(both);
    return wxString::FromUTF8(nl + 1) + wxT("\n") + wxString::FromUTF8(both, nl - both);
}

wxString TitleOf(int id)
{
    const char* both = text::CommandTipText(id);
    if (!both) return wxString();
    const char* nl = std::strchr(both, '\n');
    return wxString::FromUTF8(nl ? nl + 1 : both);
}

wxString DescriptionOf(int id)
{
    const char* both = text::CommandTipText(id);
    if (!both) return wxString();
    const char* nl = std::strchr(both, '\n');
    return nl ? wxString::FromUTF8(both, nl - both) : wxString();
}

wxBitmap Icon(const wxArtID& art, int size)
{
    return wxArtProvider::GetBitmap(art, wxART_TOOLBAR, wxSize(size, size));
}

// A button with its icon above the caption.
wxButton* LargeButton(wxWindow* parent, int id, const char* caption, const wxArtID& art, int width = -1)
{
    auto* b = new wxButton(parent, WindowIdOf(id), MvText(caption), wxDefaultPosition, wxSize(width, -1));
    b->SetBitmap(Icon(art, 32), wxTOP);
    if (width > 0) b->SetMinSize(wxSize(width, -1));
    b->SetToolTip(TipOf(id));
    return b;
}

// A button with its icon beside the caption.
wxButton* SideButton(wxWindow* parent, int id, const char* caption, const wxArtID& art, int width)
{
    auto* b = new wxButton(parent, WindowIdOf(id), MvText(caption), wxDefaultPosition, wxSize(width, -1));
    b->SetBitmap(Icon(art, 16), wxLEFT);
    b->SetMinSize(wxSize(width, -1));
    b->SetToolTip(TipOf(id));
    return b;
}

wxCheckBox* CheckBox(wxWindow* parent, int id, const char* caption)
{
    auto* c = new wxCheckBox(parent, id, MvText(caption));
    c->SetToolTip(TipOf(id));
    return c;
}

// A read-only list with its caption as a label before it: only an item of
// the list can be selected, so the selection is an index or none.
template <std::size_t N>
wxChoice* Combo(wxWindow* parent, wxSizer* column, int id, const char* caption, int width,
                const std::array<const char*, N>& items, int initial, int align = wxALIGN_RIGHT)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    if (caption && *caption) row->Add(new wxStaticText(parent, wxID_ANY, MvText(caption)), 0,
                                      wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxSize(width, -1));
    for (const char* item : items) choice->Append(wxString::FromUTF8(item));
    choice->SetMinSize(wxSize(width, -1));
    choice->SetSelection(initial);
    row->Add(choice, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(row, 0, align | wxBOTTOM, 2);
    return choice;
}

wxRibbonPanel* Panel(wxRibbonPage* page, const char* caption)
{
    return new wxRibbonPanel(page, wxID_ANY, MvText(caption), wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                             wxRIBBON_PANEL_NO_AUTO_MINIMISE);
}

}  // namespace

bool CMainFrame::CreateStatusBarPanes()
{
    // The pane tooltip is our own (only the message pane has one), so not
    // the status bar's automatic tips of cut-off texts.
    wxStatusBar* bar = CreateStatusBar(2, wxSTB_DEFAULT_STYLE & ~wxSTB_SHOW_TIPS, wxID_ANY);
    if (!bar) {
        wxLogDebug("Failed to create status bar");
        return false;
    }
    const int widths[] = {kMessagePaneWidth, -1};
    bar->SetStatusWidths(2, widths);
    bar->SetStatusText(wxString(), 0);
    bar->SetStatusText(wxString(), 1);
    bar->Bind(wxEVT_MOTION, &CMainFrame::OnStatusBarMotion, this);
    bar->Bind(wxEVT_LEAVE_WINDOW, [bar](wxMouseEvent& e) {
        e.Skip();
        bar->UnsetToolTip();
    });
    return true;
}

bool CMainFrame::CreateStrip()
{
    // What the ribbon bar of this toolkit has no place for: the application
    // menu, the quick-access connect and disconnect, and the dialog buttons
    // that sit in the row of the page tabs.
    m_strip = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT | wxTB_HORZ_LAYOUT | wxTB_NODIVIDER);
    if (!m_strip) return false;
    m_strip->SetToolBitmapSize(wxSize(20, 20));
    // The application button has no tip of its own (its menu says it all).
    m_strip->AddTool(ID_APP_MENU, MvText(text::kAppMenuButton), Icon(wxART_HELP_SETTINGS, 20));
    m_strip->AddSeparator();
    // Connect and disconnect, the first thing a newcomer looks for, carry the
    // program's own coloured icons, with a grey look of their own when disabled.
    for (const auto& [id, icon] : {std::pair{ID_CONNECT_DEVICE, CommandIcon::Connect},
                                   std::pair{ID_DISCONNECT_DEVICE, CommandIcon::Disconnect}})
        m_strip->AddTool(id, wxString(), DrawCommandIcon(icon, 20), DrawCommandIcon(icon, 20, false), wxITEM_NORMAL,
                         TitleOf(id), DescriptionOf(id));
    m_strip->AddStretchableSpace();
    m_strip->AddTool(ID_SHOW_PARAM_DLG, MvText(text::kTabRowParam), Icon(wxART_REPORT_VIEW, 20), wxNullBitmap,
                     wxITEM_NORMAL, TitleOf(ID_SHOW_PARAM_DLG), DescriptionOf(ID_SHOW_PARAM_DLG));
    m_strip->AddSeparator();
    m_strip->AddTool(ID_SHOW_FILTER_DLG, MvText(text::kTabRowFilter), Icon(wxART_FIND, 20), wxNullBitmap,
                     wxITEM_NORMAL, TitleOf(ID_SHOW_FILTER_DLG), DescriptionOf(ID_SHOW_FILTER_DLG));
    m_strip->AddSeparator();
    m_strip->AddTool(ID_SHOW_SEND_DLG, MvText(text::kTabRowSend), Icon(wxART_GO_UP, 20), wxNullBitmap,
                     wxITEM_NORMAL, TitleOf(ID_SHOW_SEND_DLG), DescriptionOf(ID_SHOW_SEND_DLG));
    return m_strip->Realize();
}

bool CMainFrame::CreateRibbon()
{
    m_ribbon = new wxRibbonBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS);
    m_ribbon->SetName(wxT("MainRibbon"));

    // ---- "快捷操作" ----
    auto* quick = new wxRibbonPage(m_ribbon, wxID_ANY, MvText(text::kPageQuick));
    {
        wxRibbonPanel* panel = Panel(quick, text::kPanelDisplay);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(LargeButton(panel, ID_CLEAR_LIST, text::kClearList, wxART_DELETE), 0, wxALL, 2);
        auto* checks = new wxBoxSizer(wxVERTICAL);
        m_checks[0] = CheckBox(panel, ID_CHECK_AUTOSCROLL, text::kAutoScroll);
        m_checks[1] = CheckBox(panel, ID_CHECK_PAUSE, text::kPause);
        m_checks[2] = CheckBox(panel, ID_CHECK_SHOWSENT, text::kShowSent);
        for (int i = 0; i < 3; ++i) checks->Add(m_checks[i], 0, wxBOTTOM, 3);
        row->Add(checks, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
        panel->SetSizer(row);
    }
    {
        wxRibbonPanel* panel = Panel(quick, text::kPanelSave);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->AddStretchSpacer();
        row->Add(LargeButton(panel, ID_SAVE_TRACE, text::kSaveList, wxART_FILE_SAVE), 0,
                 wxALL | wxALIGN_CENTER_VERTICAL, 2);
        // The real-time save's toggle: "停止保存" while it records.
        row->Add(LargeButton(panel, ID_REALTIME_SAVE, text::kRealTimeSaveCaption, wxART_FILE_SAVE_AS), 0,
                 wxALL | wxALIGN_CENTER_VERTICAL, 2);
        row->AddStretchSpacer();
        panel->SetSizer(row);
    }
    {
        wxRibbonPanel* panel = Panel(quick, text::kPanelQuickParam);
        auto* column = new wxBoxSizer(wxVERTICAL);
        m_workMode = Combo(panel, column, ID_COMBO_WORKMODE, text::kWorkMode, 150, WorkModeNames, 0);
        m_baudRate = Combo(panel, column, ID_COMBO_BAUDRATE, text::kBaudRate, 150, BaudRateNames, 3);
        column->Add(SideButton(panel, ID_QUICK_SET_PARAM, text::kQuickSetOk, wxART_TICK_MARK, 150), 0,
                    wxALIGN_RIGHT);
        auto* outer = new wxBoxSizer(wxHORIZONTAL);
        outer->Add(column, 0, wxALL, 2);
        panel->SetSizer(outer);
    }
    {
        wxRibbonPanel* panel = Panel(quick, text::kPanelQuickFilter);
        auto* column = new wxBoxSizer(wxVERTICAL);
        m_frameType = Combo(panel, column, ID_COMBO_FRAMETYPE, text::kFrameType, 120, FrameTypeNames, 0);
        m_filterIdControl = new CXTPControlMaskEdit(panel, ID_EDIT_FILTERID, MvText(text::kFilterId), 120, 8,
                                                    wxT("00000000"));
        m_filterId = m_filterIdControl->GetEditCtrl();
        column->Add(m_filterIdControl, 0, wxALIGN_RIGHT | wxBOTTOM, 2);
        m_checks[3] = CheckBox(panel, ID_CHECK_QUICKFILTER, text::kFilterOn);
        m_checks[3]->Disable();  // the update rule enables it once connected
        column->Add(m_checks[3], 0, wxALIGN_LEFT);
        auto* outer = new wxBoxSizer(wxHORIZONTAL);
        outer->Add(column, 0, wxALL, 2);
        panel->SetSizer(outer);
    }
    {
        wxRibbonPanel* panel = Panel(quick, text::kPanelResistor);
        auto* column = new wxBoxSizer(wxVERTICAL);
        auto* label = new wxStaticText(panel, WindowIdOf(ID_LABEL_RESISTOR), MvText(text::kResistorLabel), wxDefaultPosition,
                                       wxSize(110, -1));
        column->Add(label, 0, wxBOTTOM, 4);
        m_resistor = Combo(panel, column, ID_COMBO_RESISTOR, "", 110, ResistorNames, 0, wxALIGN_LEFT);
        column->Add(SideButton(panel, ID_SET_TERMINATION, text::kSetResistor, wxART_TICK_MARK, 120), 0,
                    wxALIGN_LEFT);
        auto* outer = new wxBoxSizer(wxHORIZONTAL);
        outer->Add(column, 0, wxALL, 2);
        panel->SetSizer(outer);
    }

    // ---- "软件更新" ----
    auto* update = new wxRibbonPage(m_ribbon, wxID_ANY, MvText(text::kPageUpdate));
    {
        wxRibbonPanel* panel = Panel(update, text::kPanelRemoteUpdate);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(LargeButton(panel, ID_CHECK_UPDATE, text::kCheckUpdate, wxART_GO_DOWN, 100), 0, wxALL, 2);
        panel->SetSizer(row);
    }
    {
        // The local update dialogs, enabled while connected.
        wxRibbonPanel* panel = Panel(update, text::kPanelLocalUpdate);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(LargeButton(panel, ID_SOFT_UPGRADE, text::kSoftUpgradeButton, wxART_EXECUTABLE_FILE, 100), 0,
                 wxALL, 2);
        row->Add(LargeButton(panel, ID_FW_UPGRADE, text::kFwUpgradeButton, wxART_HARDDISK, 100), 0, wxALL, 2);
        panel->SetSizer(row);
    }

    // The four check boxes show the dispatcher's initial states.
    for (wxCheckBox* c : m_checks) c->SetValue(m_commands.CheckState(c->GetId()) != 0);

    m_ribbon->SetActivePage(static_cast<size_t>(0));
    if (!m_ribbon->Realize()) return false;
    m_ribbonBuilt = true;
    return true;
}
