#include "canedits.h"

#include "charfilteredit.h"

namespace {

std::u32string ToU32(const wxString& s)
{
    std::u32string out;
    out.reserve(s.length());
    for (wxUniChar c : s)
        out.push_back(static_cast<char32_t>(c.GetValue()));
    return out;
}

wxString FromU32(const std::u32string& s)
{
    wxString out;
    for (char32_t c : s)
        out += wxUniChar(static_cast<wxUint32>(c));
    return out;
}

}  // namespace

CCANEditBase::CCANEditBase(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                           const wxSize& size)
    : wxTextCtrl(parent, id, value, pos, size)
{
}

void CCANEditBase::BindRules(CharRule onChar, ChangeRule onChange)
{
    charRule_ = onChar;
    changeRule_ = onChange;
    Bind(wxEVT_KEY_DOWN, &CCANEditBase::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CCANEditBase::OnChar, this);
    if (changeRule_)
        Bind(wxEVT_TEXT, &CCANEditBase::OnEnChange, this);
}

void CCANEditBase::OnKeyDown(wxKeyEvent& event)
{
    // A typed key is decided and written here, on the selection the user
    // sees: GTK would replace the selection before the character reached
    // OnChar, so even a dropped key would wipe the selected text.
    const char32_t ch = TypedKeyChar(event);
    if (ch == 0) {
        event.Skip();
        return;
    }
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const tCharDecision d = charRule_(ch, {from, to});
    if (d.pass)
        TypeAt(d.selection, ch);
    // dropped silently otherwise
}

void CCANEditBase::TypeAt(tEditSelection sel, char32_t ch)
{
    Replace(sel.start, sel.end, wxString(wxUniChar(static_cast<wxUint32>(ch))));
    SetInsertionPoint(sel.start + 1);
}

void CCANEditBase::OnChar(wxKeyEvent& event)
{
    const wxChar uni = event.GetUnicodeKey();
    // Backspace and what an input method sends (typed keys are taken in
    // OnKeyDown). Keys that move or edit rather than type, and shortcuts
    // (Ctrl+C/V/X/A/Z), go to the control; pasted and cut text meets the
    // change rule.
    if (uni == WXK_NONE || (event.ControlDown() && !event.AltDown()) || uni == WXK_TAB || uni == WXK_RETURN ||
        uni == WXK_ESCAPE || uni == WXK_DELETE) {
        event.Skip();
        return;
    }
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const tCharDecision d = charRule_(static_cast<char32_t>(uni), {from, to});
    if (!d.pass)
        return;  // dropped silently
    if (d.selection.start == from && d.selection.end == to) {
        event.Skip();  // the native control inserts or deletes
        return;
    }
    // The rule moved the caret. The native control has already taken its
    // insertion point for this key, so do its work here on the new selection.
    const long start = d.selection.start, end = d.selection.end;
    if (uni == WXK_BACK) {
        const long first = start != end ? start : start - 1;
        if (first >= 0) {
            Remove(first, end);
            SetInsertionPoint(first);
        }
    } else {
        TypeAt(d.selection, static_cast<char32_t>(uni));
    }
}

void CCANEditBase::OnEnChange(wxCommandEvent& event)
{
    event.Skip();
    // The native control settles its caret after the change notification, so
    // the rule runs once the current event is done.
    if (changePending_)
        return;
    changePending_ = true;
    CallAfter(&CCANEditBase::ApplyChangeRule);
}

void CCANEditBase::ApplyChangeRule()
{
    changePending_ = false;
    const auto rewrite = changeRule_(ToU32(GetValue()), GetInsertionPoint());
    if (!rewrite)
        return;
    ChangeValue(FromU32(rewrite->text));
    SetInsertionPoint(rewrite->caret);
}

CCANIDEdit::CCANIDEdit(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                       const wxSize& size)
    : CCANEditBase(parent, id, value, pos, size)
{
    BindRules(IdEditChar, IdEditChanged);
}

CCANDataEdit::CCANDataEdit(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                           const wxSize& size)
    : CCANEditBase(parent, id, value, pos, size)
{
    BindRules(DataEditChar, DataEditChanged);
}

CCANDLCEdit::CCANDLCEdit(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                         const wxSize& size)
    : CCANEditBase(parent, id, value, pos, size)
{
    BindRules(DlcEditChar, nullptr);
}
