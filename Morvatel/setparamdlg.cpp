/*
 * Builds the parameter dialog and binds its controls to CSetParamDlg's logic object, m_logic: a
 * work-mode choice, a bit-rate choice with BRP, TS1, TS2 and SJW fields, and a detection list.
 * Each change the user makes goes to m_logic. Render then redraws every control from
 * m_logic.Controls(). While Render or a refused BRP edit sets controls, m_rendering is true, so
 * those changes are not sent back to the logic. Show reloads through the logic before the window
 * appears, and closing only hides the dialog.
 */
#include "setparamdlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <utility>

#include "bustables.h"
#include "hexmaskedit.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"

using morvatel::MvText;
namespace text = morvatel::text;

namespace {

// Builds entries numbered from 1, so the entry at index 0 reads 1: TqItems(8) gives eight entries,
// and index 7 shows 8.
wxArrayString TqItems(int count)
{
    wxArrayString items;
    for (int i = 1; i <= count; ++i)
        items.Add(wxString::Format(morvatel::text::kParamTqItem, i));
    return items;
}

// A selection outside the choice's range, such as -1 or 16 on the 16-entry TS1 choice, clears the
// selection. SetSelection is called only when the value differs.
void SelectIn(wxChoice* choice, int sel)
{
    if (!choice)
        return;
    const int want = (sel >= 0 && sel < static_cast<int>(choice->GetCount())) ? sel : wxNOT_FOUND;
    if (choice->GetSelection() != want)
        choice->SetSelection(want);
}

}  // namespace

// The dialog passes itself for both of the logic's host references. initConfig stays with the
// logic until OnOwnerDestroy detaches it.
CSetParamDlg::CSetParamDlg(IDeviceCalls& dev, std::string iniPath, tCanInitConfig* initConfig)
    : m_logic(dev, *this, *this, std::move(iniPath), initConfig)
{
}

bool CSetParamDlg::Create(wxWindow* parent)
{
    // Hidden until the main frame shows it; Escape is handled here, not by a
    // cancel button, so that it takes the same path as the title-bar close.
    if (!wxDialog::Create(parent, wxID_ANY, MvText(text::kParamDlgTemplateTitle), wxDefaultPosition, wxDefaultSize,
                          wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU))
        return false;
    // With no escape or affirmative id, no button closes the dialog by itself, so the OK button
    // only sends the settings.
    SetEscapeId(wxID_NONE);
    SetAffirmativeId(wxID_NONE);
    // The controls exist before the handlers are bound. BuildControls also does the first Render.
    BuildControls();
    Bind(wxEVT_CLOSE_WINDOW, &CSetParamDlg::OnCloseWindow, this);
    Bind(wxEVT_CHAR_HOOK, &CSetParamDlg::OnCharHook, this);
    return true;
}

void CSetParamDlg::BuildControls()
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);

    auto* modeBox = new wxStaticBoxSizer(wxVERTICAL, this, MvText(text::kParamGroupWorkMode));
    auto* modeRow = new wxBoxSizer(wxHORIZONTAL);
    modeRow->Add(new wxStaticText(modeBox->GetStaticBox(), wxID_ANY, MvText(text::kParamWorkModeLabel)), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    wxArrayString modes;
    for (const char* name : WorkModeNames)
        modes.Add(MvText(name));
    m_mode = new wxChoice(modeBox->GetStaticBox(), IDC_WORKMODE, wxDefaultPosition, wxSize(130, -1), modes);
    modeRow->Add(m_mode, 1);
    modeBox->Add(modeRow, 0, wxEXPAND | wxALL, 4);
    left->Add(modeBox, 0, wxEXPAND | wxALL, 6);

    auto* rateBox = new wxStaticBoxSizer(wxVERTICAL, this, MvText(text::kParamGroupBaud));
    wxWindow* rb = rateBox->GetStaticBox();
    // Two columns, a label and then its control, with the control column stretching.
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    grid->AddGrowableCol(1);
    wxArrayString rates;
    for (const char* name : BaudRateNames)
        rates.Add(MvText(name));
    // The custom entry comes after the named rates, so its index equals the number of
    // BaudRateNames.
    rates.Add(MvText(text::kParamCustomBaud));
    m_baud = new wxChoice(rb, IDC_BAUDRATE, wxDefaultPosition, wxSize(130, -1), rates);
    // Three hexadecimal digits: "3" typed at the start reads 300.
    m_brp = new CHexMaskEdit(rb, IDC_BRP, "HHH", "000", wxDefaultPosition, wxSize(70, -1));
    m_ts1 = new wxChoice(rb, IDC_TS1, wxDefaultPosition, wxSize(100, -1), TqItems(16));
    m_ts2 = new wxChoice(rb, IDC_TS2, wxDefaultPosition, wxSize(100, -1), TqItems(8));
    m_sjw = new wxChoice(rb, IDC_SJW, wxDefaultPosition, wxSize(100, -1), TqItems(4));
    auto* sjwLabel = new wxStaticText(rb, wxID_ANY, MvText(text::kParamSjwLabel));
    grid->Add(new wxStaticText(rb, wxID_ANY, MvText(text::kParamBaudLabel)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_baud, 1, wxEXPAND);
    grid->Add(new wxStaticText(rb, wxID_ANY, MvText(text::kParamBrpLabel)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_brp, 0);
    grid->Add(new wxStaticText(rb, wxID_ANY, MvText(text::kParamTs1Label)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_ts1, 0);
    grid->Add(new wxStaticText(rb, wxID_ANY, MvText(text::kParamTs2Label)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_ts2, 0);
    grid->Add(sjwLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_sjw, 0);
    // The resynchronisation jump width is kept but not offered.
    sjwLabel->Hide();
    m_sjw->Hide();
    rateBox->Add(grid, 0, wxEXPAND | wxALL, 4);
    rateBox->Add(new wxStaticText(rb, wxID_ANY, MvText(text::kParamFormula1)), 0, wxLEFT | wxTOP, 4);
    rateBox->Add(new wxStaticText(rb, wxID_ANY, MvText(text::kParamFormula2)), 0, wxLEFT | wxBOTTOM, 4);
    left->Add(rateBox, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_ok = new wxButton(this, IDC_OK, MvText(text::kParamOk));
    m_cancel = new wxButton(this, IDC_CANCEL, MvText(text::kParamCancel));
    // Though hidden, it is still enabled and disabled by Render along with OK.
    m_cancel->Hide();
    m_ok->SetDefault();  // Enter confirms, as a click on "确定" does
    buttons->Add(m_ok, 0, wxALL, 6);
    buttons->Add(m_cancel, 0, wxALL, 6);
    left->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 6);
    top->Add(left, 0, wxEXPAND);

    auto* detectBox = new wxStaticBoxSizer(wxVERTICAL, this, MvText(text::kParamGroupDetect));
    wxWindow* db = detectBox->GetStaticBox();
    auto* detectButtons = new wxBoxSizer(wxHORIZONTAL);
    m_detect = new wxButton(db, IDC_DETECT, MvText(text::kParamDetectStart));
    m_clear = new wxButton(db, IDC_CLEAR, MvText(text::kParamDetectClear));
    detectButtons->Add(m_detect, 0, wxRIGHT, 12);
    detectButtons->Add(m_clear, 0);
    detectBox->Add(detectButtons, 0, wxALL, 4);
    m_list = new wxListCtrl(db, IDC_DETECT_LIST, wxDefaultPosition, wxSize(290, 260),
                            wxLC_REPORT | wxLC_SINGLE_SEL);
    m_list->InsertColumn(0, MvText(text::kParamColRate), wxLIST_FORMAT_LEFT, 100);
    m_list->InsertColumn(1, MvText(text::kParamColBrp), wxLIST_FORMAT_LEFT, 60);
    m_list->InsertColumn(2, MvText(text::kParamColTs1), wxLIST_FORMAT_LEFT, 60);
    m_list->InsertColumn(3, MvText(text::kParamColTs2), wxLIST_FORMAT_LEFT, 60);
    detectBox->Add(m_list, 1, wxEXPAND | wxALL, 4);
    top->Add(detectBox, 1, wxEXPAND | wxALL, 6);

    // Hidden items take no room in a sizer, so the SJW row and the cancel button leave no gap.
    SetSizerAndFit(top);

    // Selections made by Render are not the user's: they must not reach the
    // logic (and through it the ribbon) again.
    m_baud->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (!m_rendering) m_logic.OnBaudRateSelChange(m_baud->GetSelection());
    });
    m_mode->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (!m_rendering) m_logic.OnWorkModeSelChange(m_mode->GetSelection());
    });
    m_ts1->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (!m_rendering) m_logic.OnTs1SelChange(m_ts1->GetSelection());
    });
    m_ts2->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (!m_rendering) m_logic.OnTs2SelChange(m_ts2->GetSelection());
    });
    m_sjw->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (!m_rendering) m_logic.OnSjwSelChange(m_sjw->GetSelection());
    });
    // BRP text is checked in OnBrpText, which can refuse it and put back the previous text.
    m_brp->Bind(wxEVT_TEXT, &CSetParamDlg::OnBrpText, this);
    m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic.OnClickedOk(); });  // stays open
    m_detect->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic.OnDetectBaudRate(); });
    m_clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic.OnClearDetectList(); });
    // Only a release over a row picks a detected rate; see OnListMouseUp.
    m_list->Bind(wxEVT_LEFT_UP, &CSetParamDlg::OnListMouseUp, this);
    // m_rendering is false here, but Render sets it, so this first fill sends nothing to the
    // logic.
    Render();
}

bool CSetParamDlg::Show(bool show)
{
    const bool wasShown = IsShown();
    // The reload and render happen before wxDialog::Show, so the old values never appear. On hide,
    // the logic is told whether the window had been shown. The returned value is wxDialog's report
    // of whether the state changed.
    if (show && !wasShown)
        m_logic.OnShowWindow(true, false);  // reload and render before it appears
    const bool changed = wxDialog::Show(show);
    if (!show)
        m_logic.OnShowWindow(false, wasShown);
    return changed;
}

// The init-config target is cleared after OnDestroy, so the logic no longer writes into the
// owner's configuration once the owner is going.
void CSetParamDlg::OnOwnerDestroy()
{
    m_logic.OnDestroy();
    m_logic.SetInitConfigTarget(nullptr);
}

void CSetParamDlg::ClickDetectRow(int row) { m_logic.OnClickDetectList(row); }

// The ribbon callbacks are optional: when one is unset, the selection is simply not mirrored.
void CSetParamDlg::SelectRibbonWorkMode(int index)
{
    if (selectRibbonWorkMode)
        selectRibbonWorkMode(index);
}

void CSetParamDlg::SelectRibbonBaudRate(int index)
{
    if (selectRibbonBaudRate)
        selectRibbonBaudRate(index);
}

void CSetParamDlg::ShowMessage(const std::string& text) { morvatel::ShowMessage(MvText(text.c_str()), wxOK, this); }

// Runs fn after the current event has been handled, on the GUI thread's event loop.
void CSetParamDlg::Post(std::function<void()> fn) { CallAfter(std::move(fn)); }

void CSetParamDlg::Render()
{
    // Before BuildControls there is nothing to draw, so a call from the logic does nothing.
    if (!m_baud)
        return;
    m_rendering = true;
    const tSetParamControls& c = m_logic.Controls();
    // Until the logic is initialised, the choices keep their current selections. The BRP text, the
    // enable states and the list are drawn regardless.
    if (c.initialised) {
        SelectIn(m_baud, c.baudSel);
        SelectIn(m_mode, c.modeSel);
        SelectIn(m_ts1, c.ts1Sel);
        SelectIn(m_ts2, c.ts2Sel);
        SelectIn(m_sjw, c.sjwSel);
    }
    const wxString brp = wxString::FromUTF8(c.brpText);
    // ChangeValue raises no text event. Comparing first leaves the caret alone when nothing
    // changed.
    if (m_brp->GetValue() != brp)
        m_brp->ChangeValue(brp);
    m_brp->Enable(c.timingEnabled);
    m_ts1->Enable(c.timingEnabled);
    m_ts2->Enable(c.timingEnabled);
    m_sjw->Enable(c.timingEnabled);

    m_detect->SetLabel(MvText(c.detecting ? text::kParamDetectStop : text::kParamDetectStart));
    m_clear->Enable(!c.detecting);
    m_ok->Enable(!c.detecting);
    m_cancel->Enable(!c.detecting);

    // The list changes only by appending a row or by being emptied.
    const int shown = m_list->GetItemCount();
    // When the logic has fewer rows than are shown, the list is emptied and refilled. With 3 shown
    // and 5 rows, rows 3 and 4 are appended. With 3 shown and 0 rows, all are deleted.
    if (shown > static_cast<int>(c.rows.size()))
        m_list->DeleteAllItems();
    for (int i = m_list->GetItemCount(); i < static_cast<int>(c.rows.size()); ++i) {
        const tDetectRow& r = c.rows[static_cast<std::size_t>(i)];
        const long item = m_list->InsertItem(i, wxString::FromUTF8(r.Rate));
        m_list->SetItem(item, 1, wxString::FromUTF8(r.Brp));
        m_list->SetItem(item, 2, wxString::FromUTF8(r.Ts1));
        m_list->SetItem(item, 3, wxString::FromUTF8(r.Ts2));
    }
    m_rendering = false;
}

void CSetParamDlg::OnCloseWindow(wxCloseEvent&)
{
    // Closing only hides: the main frame owns the dialog for its whole life.
    m_logic.OnClose();
    // Hide calls the Show override with false, so the logic also gets OnShowWindow(false, true).
    Hide();
}

void CSetParamDlg::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        // Close raises the close event, so Escape runs OnCloseWindow exactly as the title-bar
        // button does.
        Close();
        return;
    }
    event.Skip();
}

void CSetParamDlg::OnBrpText(wxCommandEvent&)
{
    if (m_rendering)
        return;
    // The caret is read before the logic sees the text. After a refusal it moves back one place,
    // from 2 to 1 for example, to where the typed character went.
    const long caret = m_brp->GetInsertionPoint();
    if (!m_logic.OnChangeBrpText(m_brp->GetValue().utf8_string())) {
        // Refused (not hexadecimal, or above 0x3FF): the previous text stays.
        m_rendering = true;
        m_brp->ChangeValue(wxString::FromUTF8(m_logic.Controls().brpText));
        m_brp->SetInsertionPoint(caret > 0 ? caret - 1 : 0);
        m_rendering = false;
        wxBell();
    }
}

void CSetParamDlg::OnListMouseUp(wxMouseEvent& event)
{
    int flags = 0;
    // HitTest gives wxNOT_FOUND for a click below the last row, and such a click is ignored.
    const long row = m_list->HitTest(event.GetPosition(), flags);
    if (row != wxNOT_FOUND)
        CallAfter([this, row] { m_logic.OnClickDetectList(static_cast<int>(row)); });
    event.Skip();
}
