/*
 * The wxWidgets side of the CAN send dialog. It builds the controls and forwards each button and
 * list event to CCANSendDataLogic. It also implements ISendDlgHost, so the logic can read and
 * write the entry fields, read the list selection and show messages. CSendListCtrl is a virtual
 * list that asks the logic for every cell through the dialog's m_logicView. After each action the
 * button captions and enable states are redrawn from the engine's send mode. The timer thread
 * reaches the dialog only through SendingStateChanged, which posts the redraw to the
 * user-interface thread.
 */
#include "cansenddatadlg.h"

#include <wx/image.h>
#include <wx/settings.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "bustables.h"
#include "charfilteredit.h"
#include "filechooser.h"
#include "hexmaskedit.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"

using morvatel::MvText;
namespace text = morvatel::text;

namespace {

// These masks are used both when the hex fields are built and when WriteEntry refills them.
constexpr const char* kIdMask = "HHHHHHHH";
constexpr const char* kDataMask = "HH HH HH HH HH HH HH HH";

// Digits only, as the count fields of the Windows version: every other typed
// character is dropped; moving keys, shortcuts and paste go through.
void BindDigitsOnly(wxTextCtrl* ctrl)
{
    // The typed-key guard admits only the ten digits. The char handler below lets through keys
    // without a character, control codes, Delete and Ctrl shortcuts, but not Ctrl+Alt
    // combinations.
    BindTypedKeyGuard(ctrl, [](char32_t ch, long, long) { return ch >= U'0' && ch <= U'9'; });
    ctrl->Bind(wxEVT_CHAR, [](wxKeyEvent& event) {
        // A key that is not skipped is swallowed by the handler, so a letter never reaches the
        // text.
        const wxChar uni = event.GetUnicodeKey();
        if (uni == WXK_NONE || uni < WXK_SPACE || uni == WXK_DELETE || (event.ControlDown() && !event.AltDown()) ||
            (uni >= '0' && uni <= '9'))
            event.Skip();
    });
}

// The logic works in UTF-8, and this turns its texts into wxString for the controls.
wxString U(const std::string& s) { return wxString::FromUTF8(s); }

// The count fields take five typed characters. The limit is the user's: a
// count the program writes (a stored one may run to ten digits) is shown
// whole, and typing cannot lengthen a text that is already longer.
constexpr unsigned long kCountChars = 5;

void FitCountLimit(wxTextCtrl* ctrl)
{
    // Called after each text change. For example, after a ten-digit count is written the limit is
    // 10. If the user deletes down to three digits, the next text event lowers it to 5.
    ctrl->SetMaxLength(std::max<unsigned long>(kCountChars, ctrl->GetLastPosition()));
}

void SetCountText(wxTextCtrl* ctrl, const std::string& text)
{
    const wxString value = U(text);
    // Raised before the text goes in, else the toolkit refuses it.
    ctrl->SetMaxLength(std::max<unsigned long>(kCountChars, value.length()));
    ctrl->ChangeValue(value);
}

// The 16 x 16 arrow of the move buttons, drawn in the text colour.
wxBitmap ArrowBitmap(bool up, const wxColour& colour)
{
    // Every pixel takes the colour, and only the alpha channel shapes the arrow.
    wxImage image(16, 16);
    image.InitAlpha();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // A triangle 11 wide and 6 high over a stem 3 wide, pointing up.
            const int row = up ? y : 15 - y;
            // Row 3 is the tip, one pixel at x 7. Each row below widens by one pixel on each side,
            // reaching 11 pixels (x 2 to 12) at row 8.
            const bool head = row >= 3 && row <= 8 && std::abs(x - 7) <= row - 3;
            // Rows 9 to 12, x 6 to 8.
            const bool stem = row > 8 && row <= 12 && std::abs(x - 7) <= 1;
            image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
            image.SetAlpha(x, y, (head || stem) ? 255 : 0);
        }
    }
    return wxBitmap(image);
}

}  // namespace

// ---- The list --------------------------------------------------------------------

CSendListCtrl::CSendListCtrl(wxWindow* parent, wxWindowID id, const CCANSendDataLogic* const* logic)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN),
      logic_(logic)
{
}

wxString CSendListCtrl::OnGetItemText(long item, long column) const
{
    // The pointer is read anew for each cell, so before Create has made the logic the list gives
    // empty texts. It does the same for a negative row.
    const CCANSendDataLogic* logic = *logic_;
    if (!logic || item < 0)
        return wxString();
    // Row and column go to the logic unchanged; the list holds no texts of its own.
    return U(logic->CellText(static_cast<std::size_t>(item), static_cast<int>(column)));
}

// ---- The dialog ------------------------------------------------------------------

CCANSendDataDlg::CCANSendDataDlg(IDeviceCalls& dev, ITraceSink& trace, const std::atomic<bool>& pause,
                                 const std::atomic<bool>& showSent, std::string iniPath, std::string xmlPath)
    : m_sender(dev, trace, pause, showSent), m_iniPath(std::move(iniPath)), m_xmlPath(std::move(xmlPath))
{
}

CCANSendDataDlg::~CCANSendDataDlg()
{
    // No tick may outlive the window it posts to.
    if (m_logic)
        m_logic->StopAllSending();
    // The timer is stopped before the window goes, so no tick reaches it afterwards.
    m_selectionTimer.Stop();
}

bool CCANSendDataDlg::Create(wxWindow* parent, bool rcvTrgMode)
{
    // The owner's title stands until the owner gives the dialog its own.
    const auto* owner = dynamic_cast<wxTopLevelWindow*>(parent);
    // The caption starts as the owner's title when the parent is a top-level window, and is empty
    // otherwise.
    if (!wxDialog::Create(parent, IDD, owner ? owner->GetTitle() : wxString(), wxDefaultPosition, wxDefaultSize,
                          wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX))
        return false;
    ISendDlgHost& host = *this;
    // The logic is made before the controls because BuildControls ends with RenderButtons, which
    // reads it.
    m_logic = std::make_unique<CCANSendDataLogic>(m_sender, m_timer, host, m_iniPath, m_xmlPath, rcvTrgMode);
    // CSendListCtrl reads this pointer, not m_logic itself.
    m_logicView = m_logic.get();
    // Escape takes the close path (stop, store, hide), as the title bar does.
    SetEscapeId(wxID_NONE);
    // With no affirmative id, Enter does not close the dialog through the default OK handling.
    SetAffirmativeId(wxID_NONE);
    BuildControls();
    Bind(wxEVT_CLOSE_WINDOW, &CCANSendDataDlg::OnCloseWindow, this);
    Bind(wxEVT_CHAR_HOOK, &CCANSendDataDlg::OnCharHook, this);
    // The timer posts its events to this dialog, where the binding below routes those with its id
    // to OnSelectionTimer.
    m_selectionTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CCANSendDataDlg::OnSelectionTimer, this, m_selectionTimer.GetId());
    return true;
}

void CCANSendDataDlg::BuildControls()
{
    // A default-constructed entry supplies the first texts of the fields.
    const tTxEntryTexts defaults;
    auto label = [this](const char* t) { return new wxStaticText(this, wxID_ANY, MvText(t)); };
    auto button = [this](int id, const char* t) { return new wxButton(this, id, MvText(t)); };
    // The gap is given in device-independent pixels and scaled for the screen.
    const int gap = FromDIP(6);
    const wxSizerFlags centreV = wxSizerFlags().CentreVertical();

    auto* top = new wxBoxSizer(wxVERTICAL);

    // Type and format.
    m_type = new wxChoice(this, IDC_FRAME_TYPE, wxDefaultPosition, FromDIP(wxSize(110, -1)));
    m_format = new wxChoice(this, IDC_FRAME_FORMAT, wxDefaultPosition, FromDIP(wxSize(110, -1)));
    // Choice positions follow the table order. ReadEntry passes the selected index on unchanged,
    // and WriteEntry sets it back.
    for (const char* name : FrameTypeNames)
        m_type->Append(MvText(name));
    m_type->SetSelection(0);
    for (const char* name : FrameFormatNames)
        m_format->Append(MvText(name));
    m_format->SetSelection(0);
    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    row1->Add(label(text::kSendFrameType), centreV);
    row1->Add(m_type, centreV);
    row1->AddStretchSpacer();
    row1->Add(label(text::kSendFrameFormat), centreV);
    row1->Add(m_format, centreV);
    top->Add(row1, 0, wxEXPAND | wxALL, gap);

    // Identifier, length, data.
    m_id = new CHexMaskEdit(this, IDC_FRAME_ID, kIdMask, U(defaults.idText), wxDefaultPosition,
                            FromDIP(wxSize(90, -1)));
    m_dlc = new wxTextCtrl(this, IDC_DLC, U(defaults.dlcText), wxDefaultPosition, FromDIP(wxSize(30, -1)));
    // The length field holds one character. The DataLength filter decides which characters it
    // accepts.
    m_dlc->SetMaxLength(1);
    BindCharFilter(m_dlc, CharFilterKind::DataLength);
    m_data = new CHexMaskEdit(this, IDC_DATA, kDataMask, U(defaults.dataText), wxDefaultPosition,
                              FromDIP(wxSize(190, -1)));
    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    row2->Add(label(text::kSendFrameId), centreV);
    row2->Add(m_id, centreV);
    row2->AddSpacer(gap * 2);
    row2->Add(label(text::kSendDlc), centreV);
    row2->Add(m_dlc, centreV);
    row2->AddSpacer(gap * 2);
    row2->Add(label(text::kSendData), centreV);
    row2->Add(m_data, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(row2, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    // Frames and the identifier increment.
    auto countEdit = [this](int id, const std::string& value) {
        auto* e = new wxTextCtrl(this, id, wxString(), wxDefaultPosition, FromDIP(wxSize(70, -1)));
        // Wide enough for the longest count a stored record can hold.
        const int longest = e->GetSizeFromTextSize(e->GetTextExtent("4294967295").GetWidth()).GetWidth();
        // The field is only widened, never narrowed. If the 70-pixel width already fits ten
        // digits, the size stays.
        if (longest > e->GetSize().GetWidth())
            e->SetMinSize(wxSize(longest, -1));
        // The text goes in through SetCountText, so a stored value longer than five digits is not
        // cut off.
        SetCountText(e, value);
        e->Bind(wxEVT_TEXT, [e](wxCommandEvent& event) {
            // Skip first so other handlers of the text event still run, then refit the limit to
            // the new length.
            event.Skip();
            FitCountLimit(e);
        });
        // The digit filter is bound last and applies to typing, so the count written above is
        // unaffected.
        BindDigitsOnly(e);
        return e;
    };
    m_frames = countEdit(IDC_FRAMES, defaults.framesText);
    m_idInc = new wxCheckBox(this, IDC_ID_INC, MvText(text::kSendIdInc));
    auto* row3 = new wxBoxSizer(wxHORIZONTAL);
    row3->Add(label(text::kSendFrames), centreV);
    row3->Add(m_frames, centreV);
    row3->AddSpacer(gap);
    row3->Add(label(text::kSendFramesNote), centreV);
    row3->AddStretchSpacer();
    row3->Add(m_idInc, centreV);
    top->Add(row3, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    // Interval (the hidden times field beside it) and the data increment.
    m_interval = countEdit(IDC_INTERVAL, defaults.intervalText);
    // The times field is built like the other counts. It is then hidden with its label below, so
    // ReadEntry and WriteEntry still carry its value without it showing.
    m_times = countEdit(IDC_TIMES, defaults.timesText);
    auto* timesLabel = label(text::kSendTimes);
    m_dataInc = new wxCheckBox(this, IDC_DATA_INC, MvText(text::kSendDataInc));
    auto* row4 = new wxBoxSizer(wxHORIZONTAL);
    row4->Add(label(text::kSendInterval), centreV);
    row4->Add(m_interval, centreV);
    row4->AddSpacer(gap);
    row4->Add(label(text::kSendIntervalUnit), centreV);
    row4->Add(timesLabel, centreV);
    row4->Add(m_times, centreV);
    // Hidden items take no room when the sizer lays out the row.
    timesLabel->Hide();
    m_times->Hide();
    row4->AddStretchSpacer();
    row4->Add(m_dataInc, centreV);
    top->Add(row4, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    // Send now, add, and the name.
    m_sendNow = button(IDC_SEND_NOW, text::kSendNow);
    m_add = button(IDC_ADD_TO_LIST, text::kSendAddToList);
    m_name = new wxTextCtrl(this, IDC_NAME, wxString(), wxDefaultPosition, FromDIP(wxSize(150, -1)));
    auto* row5 = new wxBoxSizer(wxHORIZONTAL);
    row5->Add(m_sendNow, centreV);
    row5->AddSpacer(gap);
    row5->Add(m_add, centreV);
    row5->AddStretchSpacer();
    row5->Add(label(text::kSendName), centreV);
    row5->Add(m_name, centreV);
    top->Add(row5, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    // The list buttons in their group.
    auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this);
    wxWindow* box = group->GetStaticBox();
    // The arrows use the system's button text colour, so they contrast with the button face of the
    // current theme.
    const wxColour ink = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    // The list buttons are made children of the static box, as wxStaticBoxSizer expects for
    // controls inside it.
    m_up = new wxBitmapButton(box, IDC_MOVE_UP, ArrowBitmap(true, ink));
    m_down = new wxBitmapButton(box, IDC_MOVE_DOWN, ArrowBitmap(false, ink));
    m_up->SetToolTip(MvText(text::kSendMoveUp));
    m_down->SetToolTip(MvText(text::kSendMoveDown));
    m_delete = new wxButton(box, IDC_DELETE, MvText(text::kSendDelete));
    m_clear = new wxButton(box, IDC_CLEAR, MvText(text::kSendClear));
    m_saveList = new wxButton(box, IDC_SAVE_LIST, MvText(text::kSendSaveList));
    m_importList = new wxButton(box, IDC_IMPORT_LIST, MvText(text::kSendImportList));
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_up, m_down, m_delete, m_clear, m_saveList, m_importList})
        group->Add(w, wxSizerFlags().CentreVertical().Border(wxRIGHT, gap));
    top->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    // The list.
    m_list = new CSendListCtrl(this, IDC_SEND_LIST_CTRL, &m_logicView);
    m_list->SetMinSize(FromDIP(wxSize(560, 200)));
    // The widths are those of the Windows version, where "0x1FFFFFFF" just
    // fits the identifier column; a larger font widens them all alike.
    const int idText = m_list->GetTextExtent("0x1FFFFFFF").GetWidth() + FromDIP(16);
    // Suppose the identifier text plus 16 pixels measures 90 and column 2's width is 80. Then
    // widen is 1.125 and every column grows by that factor, rounded by the +0.5. The factor never
    // goes below 1.
    const double widen = std::max(1.0, double(idText) / FromDIP(text::kSendColumnWidths[2]));
    for (int c = 0; c < kSendListColumns; ++c)
        m_list->AppendColumn(MvText(text::kSendColumns[c]), wxLIST_FORMAT_LEFT,
                             static_cast<int>(FromDIP(text::kSendColumnWidths[c]) * widen + 0.5));
    top->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    // Selected rows, the whole list, list send times.
    m_sendSelected = button(IDC_SEND_SELECTED, text::kSendSelected);
    m_sendList = button(IDC_SEND_LIST, text::kSendList);
    m_listTimes = countEdit(IDC_LIST_TIMES, defaults.listTimesText);
    auto* row8 = new wxBoxSizer(wxHORIZONTAL);
    row8->Add(m_sendSelected, centreV);
    row8->AddSpacer(gap);
    row8->Add(m_sendList, centreV);
    row8->AddSpacer(gap * 2);
    row8->Add(label(text::kSendListTimes), centreV);
    row8->Add(m_listTimes, centreV);
    row8->AddSpacer(gap);
    row8->Add(label(text::kSendListTimesNote), centreV);
    top->Add(row8, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    // The dialog is fitted to the sizer's minimum, and the hidden times field takes no space.
    SetSizerAndFit(top);

    // The buttons and the list reach the logic.
    for (int id : {IDC_SEND_NOW, IDC_ADD_TO_LIST, IDC_MOVE_UP, IDC_MOVE_DOWN, IDC_DELETE, IDC_CLEAR, IDC_SAVE_LIST,
                   IDC_IMPORT_LIST, IDC_SEND_SELECTED, IDC_SEND_LIST})
        Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { PressButton(id); }, id);
    // A double click acts as "发送选中的项"; Enter on the list does nothing
    // (the list would take it for an activation too).
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { DoubleClickRow(e.GetIndex()); });
    m_list->Bind(wxEVT_KEY_DOWN, [](wxKeyEvent& e) {
        if (e.GetKeyCode() != WXK_RETURN && e.GetKeyCode() != WXK_NUMPAD_ENTER)
            e.Skip();
    });
    // Skip lets the list keep its own handling, then the logic is told of the new selection.
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        e.Skip();
        m_logic->PublishSelection();
    });
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& e) {
        e.Skip();
        m_logic->PublishSelection();
    });
    // The first drawing sets captions and enable states before the dialog is ever shown.
    RenderButtons();
}

void CCANSendDataDlg::InitControlsOnce()
{
    // In receive-trigger mode the dialog takes its own title and the send-now button is hidden.
    // Layout closes the gap it leaves.
    if (m_logic->RcvTrgMode()) {
        SetTitle(MvText(text::kSendDlgRcvTrgTitle));
        m_sendNow->Hide();
        Layout();
    }
}

bool CCANSendDataDlg::Show(bool show)
{
    // wasShown is read before the base Show changes it. The logic therefore hears only of real
    // transitions: InitOnShow before a hidden dialog appears, and OnHidden after a shown one
    // hides.
    const bool wasShown = IsShown();
    if (show && !wasShown && m_logic) {
        // InitControlsOnce runs only when InitOnShow returns true.
        if (m_logic->InitOnShow())
            InitControlsOnce();
        // The buttons are redrawn before the window appears, so it never opens with old captions.
        RenderButtons();
    }
    const bool changed = wxDialog::Show(show);
    if (!show && wasShown && m_logic)
        m_logic->OnHidden();
    return changed;
}

void CCANSendDataDlg::StopAllSending()
{
    if (!m_logic)
        return;
    m_logic->StopAllSending();
    RenderButtons();
}

tStoreFailures CCANSendDataDlg::SaveSettings()
{
    // Before Create there is no logic, and an empty failure set is returned.
    return m_logic ? m_logic->SaveSettings() : tStoreFailures();
}

void CCANSendDataDlg::OnCloseWindow(wxCloseEvent&)
{
    // Closing only hides: the main frame owns the dialog for its whole life.
    m_logic->OnClose();
    RenderButtons();
    Hide();
}

void CCANSendDataDlg::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        // Close raises wxEVT_CLOSE_WINDOW, so Escape ends in OnCloseWindow like the title-bar
        // button.
        Close();
        return;
    }
    event.Skip();
}

void CCANSendDataDlg::PressButton(int id)
{
    switch (id) {
    case IDC_SEND_NOW: m_logic->OnSendNow(); break;
    case IDC_SEND_LIST: m_logic->OnSendList(); break;
    case IDC_SEND_SELECTED: m_logic->OnSendSelected(); break;
    case IDC_ADD_TO_LIST: m_logic->OnAddToList(); break;
    case IDC_DELETE: OnDeleteItems(); break;
    case IDC_CLEAR: m_logic->ClearList(); break;
    case IDC_MOVE_UP: OnMove(true); break;
    case IDC_MOVE_DOWN: OnMove(false); break;
    case IDC_SAVE_LIST: OnSaveList(); break;
    case IDC_IMPORT_LIST: OnImportList(); break;
    // Unknown ids return before the redraw.
    default: return;
    }
    // Every handled button may change the send mode or the list, so the buttons are redrawn after
    // each.
    RenderButtons();
}

void CCANSendDataDlg::DoubleClickRow(long row)
{
    m_logic->OnDblclkRow(row);
    RenderButtons();
}

void CCANSendDataDlg::RenderButtons()
{
    if (!m_logic || !m_sendNow)
        return;
    // The states come only from the send mode. The same mode always gives the same captions and
    // enable flags.
    const SendMode mode = m_logic->Engine().Mode();
    const tSendButtons b = SendButtonStates(mode);
    auto caption = [](wxButton* btn, bool stops, const char* idle) {
        const wxString want = MvText(stops ? text::kSendStop : idle);
        // The label is set only when it differs, so a repeated call does not redraw the button.
        if (btn->GetLabel() != want)
            btn->SetLabel(want);
    };
    caption(m_sendNow, b.sendNowStops, text::kSendNow);
    caption(m_sendList, b.sendListStops, text::kSendList);
    caption(m_sendSelected, b.sendSelectedStops, text::kSendSelected);
    m_sendNow->Enable(b.sendNow);
    m_sendList->Enable(b.sendList);
    m_sendSelected->Enable(b.sendSelected);
    // The seven list-editing buttons share one enable flag.
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_add, m_clear, m_delete, m_saveList, m_importList, m_up, m_down})
        w->Enable(b.listEdit);
    // Selected sending reads the selection as the user changes it.
    if (mode == SendMode::Selected) {
        if (!m_selectionTimer.IsRunning())
            m_selectionTimer.Start(50);
    } else if (m_selectionTimer.IsRunning()) {
        m_selectionTimer.Stop();
    }
}

void CCANSendDataDlg::OnSelectionTimer(wxTimerEvent&)
{
    // A tick that finds another mode redraws, and RenderButtons then stops the timer.
    if (m_logic->Engine().Mode() == SendMode::Selected)
        m_logic->PublishSelection();
    else
        RenderButtons();
}

// ---- ISendDlgHost ------------------------------------------------------------------

tTxEntryTexts CCANSendDataDlg::ReadEntry()
{
    tTxEntryTexts t;
    // GetSelection gives wxNOT_FOUND (-1) when nothing is chosen, and it is passed on as is.
    t.typeSel = m_type->GetSelection();
    t.formatSel = m_format->GetSelection();
    t.idText = m_id->GetValue().utf8_string();
    t.dlcText = m_dlc->GetValue().utf8_string();
    t.dataText = m_data->GetValue().utf8_string();
    t.framesText = m_frames->GetValue().utf8_string();
    // The hidden times field is read like the visible ones.
    t.timesText = m_times->GetValue().utf8_string();
    t.intervalText = m_interval->GetValue().utf8_string();
    t.listTimesText = m_listTimes->GetValue().utf8_string();
    t.idInc = m_idInc->GetValue();
    t.dataInc = m_dataInc->GetValue();
    t.name = m_name->GetValue().utf8_string();
    return t;
}

void CCANSendDataDlg::WriteEntry(const tTxEntryTexts& t)
{
    auto select = [](wxChoice* c, int sel) {
        // An index outside the choice, such as -1, leaves the current selection as it is.
        if (sel >= 0 && sel < static_cast<int>(c->GetCount()))
            c->SetSelection(sel);
    };
    select(m_type, t.typeSel);
    select(m_format, t.formatSel);
    // The hex fields get their new text together with the same mask they were built with.
    m_id->SetMask(kIdMask, U(t.idText));
    // ChangeValue raises no text event, so no handler reacts to this write.
    m_dlc->ChangeValue(U(t.dlcText));
    m_data->SetMask(kDataMask, U(t.dataText));
    // Counts go through SetCountText, so the limit is raised before a longer stored value is
    // written.
    SetCountText(m_frames, t.framesText);
    SetCountText(m_times, t.timesText);
    SetCountText(m_interval, t.intervalText);
    SetCountText(m_listTimes, t.listTimesText);
    m_idInc->SetValue(t.idInc);
    m_dataInc->SetValue(t.dataInc);
    m_name->ChangeValue(U(t.name));
}

void CCANSendDataDlg::FocusCountField(TxCountField field)
{
    wxTextCtrl* ctrl = nullptr;
    switch (field) {
    case TxCountField::Frames: ctrl = m_frames; break;
    case TxCountField::Interval: ctrl = m_interval; break;
    case TxCountField::ListTimes: ctrl = m_listTimes; break;
    case TxCountField::None: return;
    }
    // A hidden field, such as the times field, is never focused. The focused field has its text
    // selected so the user can retype it at once.
    if (ctrl && ctrl->IsShown()) {
        ctrl->SetFocus();
        ctrl->SelectAll();
    }
}

void CCANSendDataDlg::ListChanged(bool selectionGone)
{
    if (!m_list)
        return;
    // Item -1 applies the state to every row, so all rows lose selection and focus before the new
    // count is set.
    if (selectionGone && m_list->GetItemCount() > 0)
        m_list->SetItemState(-1, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // The virtual list learns the new row count and redraws from the logic.
    m_list->SetItemCount(static_cast<long>(m_logic->RowCount()));
    m_list->Refresh();
    // The selection is published last, once the count and the row states match the logic.
    m_logic->PublishSelection();
}

std::vector<uint8_t> CCANSendDataDlg::ListSelection()
{
    // One flag per logic row, 1 for selected. For example, rows 0 and 2 selected out of three
    // gives 1 0 1.
    std::vector<uint8_t> flags(m_logic->RowCount(), 0);
    for (long i = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = m_list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        // A list index beyond the logic's row count is dropped.
        if (i >= 0 && static_cast<std::size_t>(i) < flags.size())
            flags[static_cast<std::size_t>(i)] = 1;
    }
    return flags;
}

// The logic's UTF-8 text is shown in an OK box owned by this dialog.
void CCANSendDataDlg::ShowMessage(const std::string& t) { morvatel::ShowMessage(U(t), wxOK, this); }

void CCANSendDataDlg::SendingStateChanged()
{
    // Timer thread: post, never wait. The buttons are drawn from the state
    // the engine has when the call runs.
    CallAfter([this] { RenderButtons(); });
}

// ---- List operations -------------------------------------------------------------

void CCANSendDataDlg::OnDeleteItems() { m_logic->DeleteRows(ListSelection()); }

void CCANSendDataDlg::OnMove(bool up)
{
    // The focused row is the one that moves, not the selected rows. The value is -1 when no row
    // has the focus, and it is passed to MoveRow as is.
    const long mark = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    // MoveRow returns the row swapped with, or a negative value when nothing moved.
    const int other = m_logic->MoveRow(static_cast<int>(mark), up);
    if (other < 0)
        return;
    // Each row's selected state goes with its texts; the moved row keeps the
    // focus (and so stays the row the next move takes).
    const long moved = m_list->GetItemState(mark, wxLIST_STATE_SELECTED);
    const long neighbour = m_list->GetItemState(other, wxLIST_STATE_SELECTED);
    m_list->SetItemState(other, moved | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // Example: moving selected row 3 up past an unselected row 2 leaves row 2 selected and
    // focused, and row 3 unselected.
    m_list->SetItemState(mark, neighbour, wxLIST_STATE_SELECTED);
    m_list->EnsureVisible(other);
    // Only the two swapped rows are redrawn.
    m_list->RefreshItems(std::min<long>(mark, other), std::max<long>(mark, other));
    m_logic->PublishSelection();
}

void CCANSendDataDlg::OnSaveList()
{
    FileChooserRequest r;
    r.save = true;
    r.wildcard = MvText(text::kSendListFilter);
    r.defaultExt = "sl";
    r.parent = this;
    const wxString path = ChooseFile(r);
    // On an empty path nothing is saved.
    if (!path.empty())
        m_logic->SaveListFile(path.utf8_string());
}

void CCANSendDataDlg::OnImportList()
{
    FileChooserRequest r;
    r.save = false;
    r.wildcard = MvText(text::kSendListFilter);
    r.defaultExt = "sl";
    r.parent = this;
    const wxString path = ChooseFile(r);
    // On an empty path nothing is imported and the list is left as it is.
    if (!path.empty())
        m_logic->ImportListFile(path.utf8_string());
}
