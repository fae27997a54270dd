#include "xtpcontrolmaskedit.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "maskeditrules.h"

namespace {

std::u32string ToU32(const wxString& s)
{
    std::u32string out;
    out.reserve(s.length());
    for (wxUniChar c : s) out.push_back(static_cast<char32_t>(c.GetValue()));
    return out;
}

wxString FromU32(const std::u32string& s)
{
    wxString out;
    for (char32_t c : s) out += wxUniChar(static_cast<wxUint32>(c));
    return out;
}

}  // namespace

CXTPControlMaskEditCtrl::CXTPControlMaskEditCtrl(wxWindow* parent, wxWindowID id, const wxString& value,
                                                 const wxPoint& pos, const wxSize& size, long style)
    : wxTextCtrl(parent, id, value, pos, size, style)
{
    // No toolkit text limit: it would refuse an over-long paste as a whole
    // (leaving the text it replaced deleted); the length rule cuts it instead.
    Bind(wxEVT_CHAR, &CXTPControlMaskEditCtrl::OnChar, this);
    Bind(wxEVT_TEXT, &CXTPControlMaskEditCtrl::OnEnChange, this);
    ApplyLengthRule();
}

void CXTPControlMaskEditCtrl::SetMaskLength(int length)
{
    if (length <= 0) return;
    m_fixedLength = length;
    ApplyLengthRule();
}

bool CXTPControlMaskEditCtrl::TypeChar(wxChar32 ch)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const auto r = morvatel::MaskEditTypeChar(ToU32(GetValue()), static_cast<int>(from), static_cast<int>(to),
                                              static_cast<char32_t>(ch), m_fixedLength);
    if (!r) return false;
    m_fixing = true;
    ChangeValue(FromU32(r->text));
    m_fixing = false;
    SetSelection(r->caret, r->caret);
    return true;
}

void CXTPControlMaskEditCtrl::OnChar(wxKeyEvent& event)
{
    const wxChar32 ch = event.GetUnicodeKey();
    // Keys that produce no character (arrows, Home, End, Delete) and
    // shortcuts (copy, cut, paste, select all) are the edit window's own;
    // whatever they change passes the length rule afterwards. Tab moves the
    // focus on (a one-line edit never inserts it).
    if (ch == WXK_NONE || event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_TAB ||
        event.ControlDown() || event.AltDown()) {
        event.Skip();
        return;
    }
    // Every other character is either applied here or dropped: the edit
    // window itself never inserts a typed character.
    TypeChar(ch);
}

void CXTPControlMaskEditCtrl::OnEnChange(wxCommandEvent& event)
{
    event.Skip();  // the owner still learns of the change
    if (m_fixing || m_fixPending) return;
    // The toolkit may report one change in two steps (the old text removed,
    // then the new one inserted); the rule runs once the change is complete.
    m_fixPending = true;
    CallAfter([this] {
        if (!m_fixPending) return;  // already applied for a reader
        m_fixPending = false;
        ApplyLengthRule();
    });
}

wxString CXTPControlMaskEditCtrl::GetFixedValue()
{
    if (m_fixPending) {
        // The queued run finds nothing left to do.
        m_fixPending = false;
        ApplyLengthRule();
    }
    return GetValue();
}

void CXTPControlMaskEditCtrl::ApplyLengthRule()
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const auto r = morvatel::MaskEditFixLength(ToU32(GetValue()), static_cast<int>(from), m_fixedLength);
    if (!r) return;
    m_fixing = true;
    ChangeValue(FromU32(r->text));
    m_fixing = false;
    SetSelection(r->caret, r->caret);
}

CXTPControlMaskEdit::CXTPControlMaskEdit(wxWindow* parent, wxWindowID id, const wxString& caption, int width,
                                         int textLimit, const wxString& value)
    : wxPanel(parent, wxID_ANY)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_label = new wxStaticText(this, wxID_ANY, caption);
    m_edit = new CXTPControlMaskEditCtrl(this, id, value, wxDefaultPosition, wxSize(width, -1));
    m_edit->SetMaskLength(textLimit);
    m_edit->SetMinSize(wxSize(width, -1));
    row->Add(m_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    row->Add(m_edit, 0, wxALIGN_CENTER_VERTICAL);
    SetSizerAndFit(row);
}
