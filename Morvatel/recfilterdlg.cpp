#include "recfilterdlg.h"

#include <wx/clipbrd.h>
#include <wx/combo.h>
#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/propgrid/editors.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "bustables.h"
#include "hexmask.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"

using morvatel::MvText;
using morvatel::tRecFilterBankView;
namespace text = morvatel::text;

namespace {

// ---- Hexadecimal identifier and mask items -------------------------------------

// A text item that always holds `digits` hexadecimal digits or prompts.
class CHexMaskProperty : public wxStringProperty {
public:
    CHexMaskProperty(const wxString& label, int digits) : wxStringProperty(label, wxPG_LABEL), m_digits(digits) {}

    int Digits() const { return m_digits; }
    void SetDigits(int digits) { m_digits = digits; }
    CHexMask Mask() const { return CHexMask::Digits(m_digits); }

    // Whatever reaches the item from its editor is brought to the mask, so
    // the grid never has a value to refuse.
    bool StringToValue(wxVariant& variant, const wxString& str, int argFlags = 0) const override
    {
        wxUnusedVar(argFlags);
        const wxString fitted = wxString::FromUTF8(Mask().Fit(str.utf8_string()));
        if (variant.IsType(wxPG_VARIANT_TYPE_STRING) && variant.GetString() == fitted)
            return false;
        variant = fitted;
        return true;
    }

    const wxPGEditor* DoGetEditorClass() const override;

private:
    int m_digits;
};

// The text editor of CHexMaskProperty: keys, paste and cut go through the
// mask's rules, so the text never leaves the mask.
class CHexMaskEditor : public wxPGTextCtrlEditor {
public:
    wxString GetName() const override { return "CHexMaskEditor"; }

    wxPGWindowList CreateControls(wxPropertyGrid* grid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override
    {
        wxPGWindowList windows = wxPGTextCtrlEditor::CreateControls(grid, property, pos, size);
        auto* edit = dynamic_cast<wxTextCtrl*>(windows.GetPrimary());
        auto* item = dynamic_cast<CHexMaskProperty*>(property);
        if (edit && item)
            Attach(grid, edit, item);
        return windows;
    }

private:
    static void Put(wxPropertyGrid* grid, wxTextCtrl* edit, const CHexMask::Edit& e)
    {
        edit->ChangeValue(wxString::FromUTF8(e.text));
        edit->SetInsertionPoint(e.caret);
        grid->EditorsValueWasModified();
    }

    static void Attach(wxPropertyGrid* grid, wxTextCtrl* edit, CHexMaskProperty* item)
    {
        edit->Bind(wxEVT_CHAR, [grid, edit, item](wxKeyEvent& event) {
            const int key = event.GetKeyCode();
            if (event.ControlDown() || event.AltDown() || event.MetaDown()) {
                event.Skip();  // copy, cut and paste arrive as their own events
                return;
            }
            long from = 0, to = 0;
            edit->GetSelection(&from, &to);
            const std::string now = edit->GetValue().utf8_string();
            const CHexMask mask = item->Mask();
            std::optional<CHexMask::Edit> e;
            if (key == WXK_BACK) {
                e = mask.Backspace(now, static_cast<int>(from), static_cast<int>(to));
            } else if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
                e = mask.Delete(now, static_cast<int>(from), static_cast<int>(to));
            } else {
                const wxChar ch = event.GetUnicodeKey();
                if (ch == WXK_NONE || ch < WXK_SPACE || ch == WXK_DELETE) {
                    event.Skip();  // arrows, Home, End, Tab, Enter, Escape
                    return;
                }
                e = mask.TypeChar(now, static_cast<int>(from), static_cast<int>(to), static_cast<char32_t>(ch));
            }
            if (e)
                Put(grid, edit, *e);
        });
        edit->Bind(wxEVT_TEXT_PASTE, [grid, edit, item](wxClipboardTextEvent&) {
            wxString pasted;
            if (wxTheClipboard->Open()) {
                wxTextDataObject data;
                if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data))
                    pasted = data.GetText();
                wxTheClipboard->Close();
            }
            long from = 0, to = 0;
            edit->GetSelection(&from, &to);
            const std::wstring wide = pasted.ToStdWstring();
            const std::u32string chars(wide.begin(), wide.end());
            if (auto e = item->Mask().Paste(edit->GetValue().utf8_string(), static_cast<int>(from),
                                            static_cast<int>(to), chars))
                Put(grid, edit, *e);
        });
        edit->Bind(wxEVT_TEXT_CUT, [grid, edit, item](wxClipboardTextEvent&) {
            long from = 0, to = 0;
            edit->GetSelection(&from, &to);
            if (from == to)
                return;
            if (wxTheClipboard->Open()) {
                wxTheClipboard->SetData(new wxTextDataObject(edit->GetStringSelection()));
                wxTheClipboard->Close();
            }
            if (auto e = item->Mask().Delete(edit->GetValue().utf8_string(), static_cast<int>(from),
                                             static_cast<int>(to)))
                Put(grid, edit, *e);
        });
        // Anything else that changed the text (a drop, an input method, a
        // middle-click paste) is brought back to the mask.
        edit->Bind(wxEVT_TEXT, [edit, item](wxCommandEvent& event) {
            const std::string now = edit->GetValue().utf8_string();
            const CHexMask mask = item->Mask();
            if (!mask.Fits(now)) {
                const long caret = edit->GetInsertionPoint();
                edit->ChangeValue(wxString::FromUTF8(mask.Fit(now)));
                edit->SetInsertionPoint(std::min<long>(caret, mask.Length()));
            }
            event.Skip();
        });
    }
};

const wxPGEditor* HexMaskEditor()
{
    static wxPGEditor* editor = nullptr;
    if (!editor)
        editor = wxPropertyGrid::RegisterEditorClass(new CHexMaskEditor);
    return editor;
}

const wxPGEditor* CHexMaskProperty::DoGetEditorClass() const { return HexMaskEditor(); }

// ---- The full-row button ---------------------------------------------------------

// Draws the row of a CApplyButtonItem as one push button over the whole row.
class CApplyButtonRenderer : public wxPGCellRenderer {
public:
    bool Render(wxDC& dc, const wxRect& rect, const wxPropertyGrid* grid, wxPGProperty* property, int column,
                int item, int flags) const override;
};

// A row that is one push button, "确定设置". It is a caption row with no
// children, so the grid gives its first cell the whole width of the row and
// never opens an editor on it; the dialog acts on a press itself.
class CApplyButtonItem : public wxPropertyCategory {
public:
    explicit CApplyButtonItem(const wxString& label) : wxPropertyCategory(label, wxPG_LABEL) {}

    bool Pressed() const { return m_pressed; }
    void SetPressed(bool pressed) { m_pressed = pressed; }

    wxPGCellRenderer* GetCellRenderer(int column) const override
    {
        static CApplyButtonRenderer renderer;
        wxUnusedVar(column);
        return &renderer;
    }

private:
    bool m_pressed = false;
};

bool CApplyButtonRenderer::Render(wxDC& dc, const wxRect& rect, const wxPropertyGrid* grid, wxPGProperty* property,
                                  int column, int, int flags) const
{
    // Nothing in the second cell: the grid then widens the first over the row.
    if (column != 0)
        return false;
    auto* button = dynamic_cast<CApplyButtonItem*>(property);
    auto* window = const_cast<wxPropertyGrid*>(grid);
    dc.SetBrush(wxBrush(grid->GetMarginColour()));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
    const wxRect face = rect.Deflate(2, 1);
    int state = 0;
    if (button && button->Pressed())
        state |= wxCONTROL_PRESSED;
    if (flags & Selected)
        state |= wxCONTROL_FOCUSED;
    wxRendererNative::Get().DrawPushButton(window, dc, face, state);
    dc.SetFont(grid->GetFont());
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    dc.DrawLabel(property->GetLabel(), face, wxALIGN_CENTER);
    if (flags & Selected)
        wxRendererNative::Get().DrawFocusRect(window, dc, face.Deflate(3, 2));
    return true;
}

// ---- Choices ------------------------------------------------------------------------

// Two choices with the data values 1 and 2.
wxEnumProperty* TwoChoices(const char* caption, const char* first, const char* second)
{
    wxPGChoices choices;
    choices.Add(MvText(first), 1);
    choices.Add(MvText(second), 2);
    return new wxEnumProperty(MvText(caption), wxPG_LABEL, choices, 1);
}

const char* const kFieldNames[CRecFilterDlg::FieldCount] = {
    "Enable", "FilterMode", "Scale", "FIFO", "Type1", "Format1", "ID1", "Mask1", "TypeFlag1", "FormatFlag1",
    "Type2", "Format2", "ID2", "Mask2", "TypeFlag2", "FormatFlag2",
};

bool IsOption(CRecFilterDlg::Field f)
{
    switch (f) {
    case CRecFilterDlg::FieldEnable:
    case CRecFilterDlg::FieldTypeFlag1:
    case CRecFilterDlg::FieldFormatFlag1:
    case CRecFilterDlg::FieldTypeFlag2:
    case CRecFilterDlg::FieldFormatFlag2: return true;
    default: return false;
    }
}

}  // namespace

// ---- The dialog ---------------------------------------------------------------------------

CRecFilterDlg::CRecFilterDlg(IDeviceCalls& dev, std::string iniPath) : m_logic(dev, *this, std::move(iniPath)) {}

CRecFilterDlg::~CRecFilterDlg()
{
    // The grid is still one of this window's children here. It goes first,
    // so that nothing it does while it is destroyed reaches this half-gone
    // window.
    SaveBanks(false);
    if (wxPropertyGridManager* manager = std::exchange(m_manager, nullptr))
        delete manager;
}

bool CRecFilterDlg::Create(wxWindow* parent)
{
    // Hidden until the main frame shows it; Escape takes the close path.
    if (!wxDialog::Create(parent, wxID_ANY, MvText(text::kFilterDlgTemplateTitle), wxDefaultPosition, wxDefaultSize,
                          wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU))
        return false;
    SetEscapeId(wxID_NONE);
    SetAffirmativeId(wxID_NONE);
    SetClientSize(ConvertDialogToPixels(wxSize(242, 211)));
    // The place of the grid, until it exists.
    m_placeholder = new wxWindow(this, IDC_PLACEHOLDER, ConvertDialogToPixels(wxPoint(7, 7)),
                                 ConvertDialogToPixels(wxSize(228, 197)));
    m_placeholder->Hide();
    Bind(wxEVT_CLOSE_WINDOW, &CRecFilterDlg::OnCloseWindow, this);
    Bind(wxEVT_CHAR_HOOK, &CRecFilterDlg::OnCharHook, this);
    return true;
}

bool CRecFilterDlg::Show(bool show)
{
    const bool fromHidden = show && !IsShown();
    if (fromHidden)
        InitFilterGrid();
    else if (!show)
        CloseDropDown();  // a list left open would float over the main window
    const bool changed = wxDialog::Show(show);
    // The keys go to the grid from the start (Escape, the arrows, Space or
    // Enter on a button row).
    if (fromHidden && m_manager)
        Grid()->SetFocus();
    return changed;
}

bool CRecFilterDlg::CloseDropDown()
{
    wxPropertyGrid* grid = Grid();
    auto* combo = grid ? dynamic_cast<wxComboCtrl*>(grid->GetEditorControl()) : nullptr;
    if (!combo || !combo->IsPopupShown())
        return false;
    combo->Dismiss();
    return true;
}

void CRecFilterDlg::InitFilterGrid()
{
    if (!m_gridTried) {
        m_gridTried = true;
        if (!BuildGrid())
            return;
        m_logic.SetGridBuilt(true);
    }
    if (!m_logic.GridBuilt())
        return;  // the grid could not be made: the dialog stays empty
    if (!m_logic.Unsaved())
        m_logic.LoadFilterSettings();
    for (int n = 0; n < morvatel::kFilterBankCount; ++n)
        RenderBank(n);
}

bool CRecFilterDlg::BuildGrid()
{
    const wxRect place = m_placeholder->GetRect();
    auto* manager = new wxPropertyGridManager();
    if (!manager->Create(this, IDC_GRID, place.GetPosition(), place.GetSize(),
                         wxPG_SPLITTER_AUTO_CENTER | wxTAB_TRAVERSAL)) {
        delete manager;
        return false;
    }
    m_manager = manager;
    m_manager->AddPage();
    m_manager->Freeze();
    for (int n = 0; n < morvatel::kFilterBankCount; ++n)
        AddBank(n);
    m_manager->Thaw();
    for (int n = 0; n < morvatel::kFilterBankCount; ++n) {
        m_manager->Collapse(m_banks[static_cast<std::size_t>(n)].group1);
        m_manager->Collapse(m_banks[static_cast<std::size_t>(n)].group2);
        m_manager->Collapse(m_banks[static_cast<std::size_t>(n)].category);
    }
    m_manager->Expand(m_banks[0].category);
    // The manager takes its size from its first size event, which the
    // toolkit delivers only later; a description box laid out before that
    // gets a negative width. So the manager is told its size now, and the
    // description box comes after it.
    wxSizeEvent sized(m_manager->GetSize(), m_manager->GetId());
    sized.SetEventObject(m_manager);
    m_manager->GetEventHandler()->ProcessEvent(sized);
    m_manager->SetWindowStyleFlag(m_manager->GetWindowStyleFlag() | wxPG_DESCRIPTION);
    m_manager->SetDescBoxHeight(FromDIP(64));
    m_manager->GetGrid()->CenterSplitter(true);  // in the width beside the scroll bar the banks need

    m_manager->Bind(wxEVT_PG_CHANGED, &CRecFilterDlg::OnGridChanged, this);
    m_manager->Bind(wxEVT_PG_ITEM_EXPANDED, &CRecFilterDlg::OnGridExpanded, this);
    m_manager->Bind(wxEVT_PG_ITEM_COLLAPSED, &CRecFilterDlg::OnGridCollapsed, this);
    wxPropertyGrid* grid = m_manager->GetGrid();
    grid->Bind(wxEVT_LEFT_DOWN, &CRecFilterDlg::OnGridMouseDown, this);
    grid->Bind(wxEVT_LEFT_DCLICK, &CRecFilterDlg::OnGridMouseDown, this);
    grid->Bind(wxEVT_LEFT_UP, &CRecFilterDlg::OnGridMouseUp, this);
    grid->Bind(wxEVT_MOTION, &CRecFilterDlg::OnGridMouseMove, this);
    grid->Bind(wxEVT_KEY_DOWN, &CRecFilterDlg::OnGridKeyDown, this);
    grid->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { SetPressed(nullptr); });
    grid->Bind(wxEVT_LEAVE_WINDOW, [grid](wxMouseEvent& event) {
        grid->UnsetToolTip();
        event.Skip();
    });
    return true;
}

void CRecFilterDlg::AddBank(int n)
{
    BankItems& b = m_banks[static_cast<std::size_t>(n)];
    auto& it = b.items;
    // Names must be unique in the grid, and the captions repeat in every bank.
    const wxString bankName = wxString::Format("Bank%d", n);
    auto add = [&](wxPGProperty* parent, wxPGProperty* p, const wxString& name, const char* desc = nullptr) {
        p->SetName(bankName + "." + name);
        m_manager->AppendIn(parent, p);
        if (desc)
            p->SetHelpString(MvText(desc));
        return p;
    };
    auto field = [&](wxPGProperty* parent, Field f, wxPGProperty* p, const char* desc = nullptr) {
        it[static_cast<std::size_t>(f)] = add(parent, p, kFieldNames[f], desc);
    };

    auto* category = new wxPropertyCategory(wxString::Format(MvText(text::kFilterBank), n));
    category->SetName(bankName);
    b.category = m_manager->Append(category);
    field(b.category, FieldEnable, TwoChoices(text::kFilterEnable, text::kFilterDisabled, text::kFilterEnabled));
    field(b.category, FieldFilterMode, TwoChoices(text::kFilterMode, text::kFilterMaskMode, text::kFilterListMode));
    field(b.category, FieldScale, TwoChoices(text::kFilterScale, text::kFilterScale16, text::kFilterScale32));
    field(b.category, FieldFifo, TwoChoices(text::kFilterFifo, text::kFilterFifo0, text::kFilterFifo1));

    for (int g = 1; g <= 2; ++g) {
        const char* caption = g == 1 ? text::kFilterGroup1 : text::kFilterGroup2;
        wxPGProperty* group = add(b.category, new wxPropertyCategory(MvText(caption)), wxString::Format("Group%d", g),
                                  text::kFilterGroupDesc);
        const int base = g == 1 ? FieldType1 : FieldType2;
        const int digits = g == 1 ? 8 : 4;
        field(group, Field(base + 0), TwoChoices(text::kFrameType, FrameTypeNames[0], FrameTypeNames[1]));
        field(group, Field(base + 1), TwoChoices(text::kFrameFormat, FrameFormatNames[0], FrameFormatNames[1]));
        field(group, Field(base + 2), new CHexMaskProperty(MvText(text::kFilterId), digits), text::kFilterIdDesc);
        field(group, Field(base + 3), new CHexMaskProperty(MvText(text::kFilterMask), digits), text::kFilterMaskDesc);
        field(group, Field(base + 4), TwoChoices(text::kFilterTypeFlag, text::kFilterNo, text::kFilterYes),
              text::kFilterFlagDesc);
        field(group, Field(base + 5), TwoChoices(text::kFilterFormatFlag, text::kFilterNo, text::kFilterYes),
              text::kFilterFlagDesc);
        (g == 1 ? b.group1 : b.group2) = group;
    }
    b.button = add(b.category, new CApplyButtonItem(MvText(text::kFilterApply)), "Apply");
}

wxPropertyGrid* CRecFilterDlg::Grid() const { return m_manager ? m_manager->GetGrid() : nullptr; }

wxPGProperty* CRecFilterDlg::BankCategory(int bank) const
{
    return bank >= 0 && bank < morvatel::kFilterBankCount ? m_banks[static_cast<std::size_t>(bank)].category : nullptr;
}

wxPGProperty* CRecFilterDlg::Group(int bank, int group) const
{
    if (bank < 0 || bank >= morvatel::kFilterBankCount)
        return nullptr;
    const BankItems& b = m_banks[static_cast<std::size_t>(bank)];
    return group == 1 ? b.group1 : group == 2 ? b.group2 : nullptr;
}

wxPGProperty* CRecFilterDlg::Item(int bank, Field field) const
{
    if (bank < 0 || bank >= morvatel::kFilterBankCount || field < 0 || field >= FieldCount)
        return nullptr;
    return m_banks[static_cast<std::size_t>(bank)].items[static_cast<std::size_t>(field)];
}

wxPGProperty* CRecFilterDlg::ApplyButton(int bank) const
{
    return bank >= 0 && bank < morvatel::kFilterBankCount ? m_banks[static_cast<std::size_t>(bank)].button : nullptr;
}

int CRecFilterDlg::FindFilterIndex(const wxPGProperty* item) const
{
    // Up to the top-level category the item sits in.
    while (item && item->GetParent() && !item->GetParent()->IsRoot())
        item = item->GetParent();
    for (int n = 0; n < morvatel::kFilterBankCount; ++n)
        if (item && item == m_banks[static_cast<std::size_t>(n)].category)
            return n;
    return -1;
}

tRecFilterBankView CRecFilterDlg::ReadBank(int n) const
{
    const auto& it = m_banks[static_cast<std::size_t>(n)].items;
    auto option = [&](Field f) { return static_cast<int>(it[f]->GetValue().GetLong()); };
    auto position = [&](Field f) { return it[f]->GetChoiceSelection(); };
    auto textOf = [&](Field f) { return it[f]->GetValueAsString().utf8_string(); };
    tRecFilterBankView v;
    v.enable = option(FieldEnable);
    v.filterMode = position(FieldFilterMode);
    v.scale = position(FieldScale);
    v.fifo = position(FieldFifo);
    v.type1 = position(FieldType1);
    v.format1 = position(FieldFormat1);
    v.type2 = position(FieldType2);
    v.format2 = position(FieldFormat2);
    v.id1 = textOf(FieldId1);
    v.mask1 = textOf(FieldMask1);
    v.id2 = textOf(FieldId2);
    v.mask2 = textOf(FieldMask2);
    v.typeFlag1 = option(FieldTypeFlag1);
    v.formatFlag1 = option(FieldFormatFlag1);
    v.typeFlag2 = option(FieldTypeFlag2);
    v.formatFlag2 = option(FieldFormatFlag2);
    return v;
}

void CRecFilterDlg::RenderBank(int n)
{
    const BankItems& b = m_banks[static_cast<std::size_t>(n)];
    const tRecFilterBankView& v = m_logic.View(n);
    auto setChoice = [&](Field f, int dataOrPosition) {
        // Option items carry the data value, enumerations the position.
        const long value = IsOption(f) ? dataOrPosition : dataOrPosition + 1;
        if (b.items[f]->GetValue().GetLong() != value)
            m_manager->SetPropertyValue(b.items[f], value);
    };
    auto setText = [&](Field f, const std::string& s, int digits) {
        static_cast<CHexMaskProperty*>(b.items[f])->SetDigits(digits);
        const wxString value = wxString::FromUTF8(s);
        if (b.items[f]->GetValueAsString() != value)
            m_manager->SetPropertyValue(b.items[f], value);
    };
    setChoice(FieldEnable, v.enable);
    setChoice(FieldFilterMode, v.filterMode);
    setChoice(FieldScale, v.scale);
    setChoice(FieldFifo, v.fifo);
    setChoice(FieldType1, v.type1);
    setChoice(FieldFormat1, v.format1);
    setChoice(FieldType2, v.type2);
    setChoice(FieldFormat2, v.format2);
    setChoice(FieldTypeFlag1, v.typeFlag1);
    setChoice(FieldFormatFlag1, v.formatFlag1);
    setChoice(FieldTypeFlag2, v.typeFlag2);
    setChoice(FieldFormatFlag2, v.formatFlag2);
    setText(FieldId1, v.id1, v.Group1Digits());
    setText(FieldMask1, v.mask1, v.Group1Digits());
    setText(FieldId2, v.id2, 4);
    setText(FieldMask2, v.mask2, 4);

    // Group 2 in 32-bit scale: collapsed, and its rows hidden so that it shows
    // no expander; in 16-bit scale it may be opened (it is not opened here).
    const bool open = v.Group2Expandable();
    if (!open)
        m_manager->Collapse(b.group2);
    for (unsigned int i = 0; i < b.group2->GetChildCount(); ++i) {
        wxPGProperty* child = b.group2->Item(i);
        const bool hidden = child->HasFlag(wxPG_PROP_HIDDEN) != 0;
        if (hidden == open)
            m_manager->HideProperty(child, !open);
    }
}

void CRecFilterDlg::SyncBank(int n) { m_logic.SetView(n, ReadBank(n)); }

void CRecFilterDlg::ShowMessage(const std::string& text) { morvatel::ShowMessage(MvText(text.c_str()), wxOK, this); }

void CRecFilterDlg::OnGridChanged(wxPropertyGridEvent& event)
{
    if (!m_manager)
        return;
    wxPGProperty* item = event.GetProperty();
    const int n = FindFilterIndex(item);
    if (!item || n < 0)
        return;
    wxLogDebug("Value Changed. Caption = %s, ID = %s, Value = %s", item->GetLabel(), item->GetName(),
               item->GetValueAsString());
    const BankItems& b = m_banks[static_cast<std::size_t>(n)];
    if (item == b.items[FieldScale]) {
        SyncBank(n);
        m_logic.OnScaleChanged(n, item->GetChoiceSelection());
        RenderBank(n);
        return;
    }
    if (dynamic_cast<CHexMaskProperty*>(item)) {
        // Positions not typed count as 0.
        const std::string zeros = PromptsToZeros(item->GetValueAsString().utf8_string());
        m_manager->SetPropertyValue(item, wxString::FromUTF8(zeros));
    }
    SyncBank(n);
}

void CRecFilterDlg::OnGridExpanded(wxPropertyGridEvent& event)
{
    // Group 2 of a 32-bit bank stays closed, however it was opened.
    if (!m_manager)
        return;
    wxPGProperty* item = event.GetProperty();
    const int n = FindFilterIndex(item);
    if (n >= 0 && item == m_banks[static_cast<std::size_t>(n)].group2 &&
        !m_logic.View(n).Group2Expandable()) {
        CallAfter([this, item] {
            if (m_manager)
                m_manager->Collapse(item);
            Grid()->Refresh();
        });
    }
    Grid()->Refresh();
}

void CRecFilterDlg::OnGridCollapsed(wxPropertyGridEvent&)
{
    if (m_manager)
        Grid()->Refresh();
}

wxPGProperty* CRecFilterDlg::ButtonAt(const wxPoint& gridPos) const
{
    wxPGProperty* p = Grid()->HitTest(gridPos).GetProperty();
    return dynamic_cast<CApplyButtonItem*>(p) ? p : nullptr;
}

void CRecFilterDlg::SetPressed(wxPGProperty* button)
{
    if (m_pressed == button || !m_manager)
        return;
    for (wxPGProperty* p : {m_pressed, button}) {
        if (auto* b = dynamic_cast<CApplyButtonItem*>(p)) {
            b->SetPressed(p == button);
            Grid()->RefreshProperty(p);
        }
    }
    m_pressed = button;
}

void CRecFilterDlg::OnGridMouseDown(wxMouseEvent& event)
{
    wxPGProperty* button = ButtonAt(event.GetPosition());
    if (!button) {
        event.Skip();
        return;
    }
    // The button acts on what the grid shows: a text still in its editor
    // counts as entered.
    Grid()->CommitChangesFromEditor();
    SetPressed(button);
    if (!Grid()->HasCapture())
        Grid()->CaptureMouse();
}

void CRecFilterDlg::OnGridMouseUp(wxMouseEvent& event)
{
    if (!m_pressed) {
        event.Skip();
        return;
    }
    wxPGProperty* pressed = m_pressed;
    SetPressed(nullptr);
    if (Grid()->HasCapture())
        Grid()->ReleaseMouse();
    if (ButtonAt(event.GetPosition()) == pressed)
        PressApplyButton(pressed);
}

void CRecFilterDlg::OnGridMouseMove(wxMouseEvent& event)
{
    event.Skip();
    wxPropertyGrid* grid = Grid();
    if (m_pressed) {
        // Held down: the button looks pressed only while the pointer is on it.
        if (auto* b = dynamic_cast<CApplyButtonItem*>(m_pressed)) {
            const bool over = ButtonAt(event.GetPosition()) == m_pressed;
            if (b->Pressed() != over) {
                b->SetPressed(over);
                grid->RefreshProperty(m_pressed);
            }
        }
    }
    // A bank's caption row tells which bank it is.
    wxPGProperty* p = grid->HitTest(event.GetPosition()).GetProperty();
    const int n = p && p == BankCategory(FindFilterIndex(p)) ? FindFilterIndex(p) : -1;
    if (n >= 0) {
        const wxString tip = p->GetLabel() + MvText(text::kFilterBankTip);
        if (!grid->GetToolTip() || grid->GetToolTipText() != tip)
            grid->SetToolTip(tip);
    } else if (grid->GetToolTip()) {
        grid->UnsetToolTip();
    }
}

void CRecFilterDlg::OnGridKeyDown(wxKeyEvent& event)
{
    // Moving onto a button row does nothing; Space or Enter on it presses it.
    wxPGProperty* selected = Grid()->GetSelection();
    const int key = event.GetKeyCode();
    if (dynamic_cast<CApplyButtonItem*>(selected) &&
        (key == WXK_SPACE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER)) {
        PressApplyButton(selected);
        return;
    }
    event.Skip();
}

void CRecFilterDlg::PressApplyButton(wxPGProperty* button)
{
    const int n = FindFilterIndex(button);
    if (!dynamic_cast<CApplyButtonItem*>(button) || n < 0 || !m_manager)
        return;
    Grid()->CommitChangesFromEditor();
    SyncBank(n);
    m_logic.Apply(n);
}

tStoreFailures CRecFilterDlg::SaveFilterSettings() { return SaveBanks(true); }

tStoreFailures CRecFilterDlg::SaveBanks(bool commitEditor)
{
    tStoreFailures failed;
    if (!m_manager || !m_logic.GridBuilt())
        return failed;
    if (commitEditor)
        Grid()->CommitChangesFromEditor();
    for (int n = 0; n < morvatel::kFilterBankCount; ++n)
        SyncBank(n);
    m_logic.SaveFilterSettings(&failed);
    return failed;
}

void CRecFilterDlg::OnCloseWindow(wxCloseEvent&)
{
    // Closing only hides: the main frame owns the dialog for its whole life.
    const tStoreFailures failed = SaveFilterSettings();
    if (!failed.empty())
        ShowMessage(StoreFailureText(failed));
    Hide();
}

void CRecFilterDlg::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_ESCAPE) {
        event.Skip();
        return;
    }
    // Escape with a drop-down list open closes the list only. In an editor
    // of the grid with a change not yet taken it gives up that change, as
    // the grid does; otherwise it closes the dialog the way the title bar
    // does.
    if (CloseDropDown())
        return;
    wxPropertyGrid* grid = Grid();
    wxWindow* editor = grid ? grid->GetEditorControl() : nullptr;
    if (editor && grid->IsEditorsValueModified()) {
        for (wxWindow* w = FindFocus(); w && w != this; w = w->GetParent()) {
            if (w == editor) {
                event.Skip();
                return;
            }
        }
    }
    Close();
}
