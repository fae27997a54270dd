#include "hexmaskedit.h"

#include <wx/clipbrd.h>

#include "charfilteredit.h"

CHexMaskEdit::CHexMaskEdit(wxWindow* parent, wxWindowID id, const std::string& mask, const wxString& value,
                           const wxPoint& pos, const wxSize& size)
    : wxTextCtrl(parent, id, wxEmptyString, pos, size), mask_(mask)
{
    SetMask(mask, value);
    Bind(wxEVT_KEY_DOWN, &CHexMaskEdit::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CHexMaskEdit::OnChar, this);
    Bind(wxEVT_TEXT, &CHexMaskEdit::OnText, this);
    Bind(wxEVT_TEXT_PASTE, &CHexMaskEdit::OnPaste, this);
    Bind(wxEVT_TEXT_CUT, &CHexMaskEdit::OnCut, this);
}

void CHexMaskEdit::SetMask(const std::string& mask, const wxString& value)
{
    // No toolkit text limit: a full field would then refuse a typed
    // character before it reaches the rules; the mask keeps the length.
    mask_ = CHexMask(mask);
    applying_ = true;
    std::string text = mask_.Fit(value.utf8_string());
    if (fillPrompts_)
        text = PromptsToZeros(text, mask_.Prompt());
    ChangeValue(wxString::FromUTF8(text));
    applying_ = false;
}

std::string CHexMaskEdit::Text() const { return GetValue().utf8_string(); }

void CHexMaskEdit::Apply(const std::optional<CHexMask::Edit>& edit)
{
    if (!edit)
        return;
    std::string text = edit->text;
    if (fillPrompts_)
        text = PromptsToZeros(text, mask_.Prompt());
    applying_ = true;
    SetValue(wxString::FromUTF8(text));  // wxEVT_TEXT as for any edit
    applying_ = false;
    SetInsertionPoint(edit->caret);
}

bool CHexMaskEdit::TypeChar(wxChar32 ch)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const auto edit = mask_.TypeChar(Text(), static_cast<int>(from), static_cast<int>(to), static_cast<char32_t>(ch));
    Apply(edit);
    return edit.has_value();
}

bool CHexMaskEdit::Backspace()
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const auto edit = mask_.Backspace(Text(), static_cast<int>(from), static_cast<int>(to));
    Apply(edit);
    return edit.has_value();
}

bool CHexMaskEdit::DeleteForward()
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const auto edit = mask_.Delete(Text(), static_cast<int>(from), static_cast<int>(to));
    Apply(edit);
    return edit.has_value();
}

bool CHexMaskEdit::PasteText(const wxString& pasted)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    // The digits of the pasted text are kept, whatever stands between them.
    std::u32string digits;
    for (wxUniChar c : pasted) {
        const wxUint32 v = c.GetValue();
        if ((v >= '0' && v <= '9') || (v >= 'a' && v <= 'f') || (v >= 'A' && v <= 'F'))
            digits.push_back(static_cast<char32_t>(v));
    }
    const auto edit = mask_.Paste(Text(), static_cast<int>(from), static_cast<int>(to), digits);
    Apply(edit);
    return edit.has_value();
}

void CHexMaskEdit::OnKeyDown(wxKeyEvent& event)
{
    // A typed key is taken here, on the selection as the user sees it: GTK
    // would replace the selection before the character reached OnChar, which
    // wipes the field for a refused key and shifts the digits for a taken one.
    const char32_t ch = TypedKeyChar(event);
    if (ch == 0) {
        event.Skip();
        return;
    }
    TypeChar(static_cast<wxChar32>(ch));  // anything but a hex digit is dropped
}

void CHexMaskEdit::OnChar(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_BACK) {
        Backspace();
        return;
    }
    if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
        DeleteForward();
        return;
    }
    const wxChar uni = event.GetUnicodeKey();
    // Moving keys, Tab, Enter, Escape and shortcuts go on; Ctrl+V and Ctrl+X
    // arrive as paste and cut events.
    if (uni == WXK_NONE || uni == WXK_TAB || uni == WXK_RETURN || uni == WXK_ESCAPE ||
        (event.ControlDown() && !event.AltDown())) {
        event.Skip();
        return;
    }
    // What an input method sends (keys are taken in OnKeyDown).
    TypeChar(static_cast<wxChar32>(uni));  // anything but a hex digit is dropped
}

void CHexMaskEdit::OnText(wxCommandEvent& event)
{
    event.Skip();
    if (applying_)
        return;
    // A change that did not come through the rules (an input method, a drop,
    // the program's SetValue): back into shape, the caret kept.
    const std::string now = Text();
    std::string shaped = mask_.Fit(now);
    if (fillPrompts_)
        shaped = PromptsToZeros(shaped, mask_.Prompt());
    if (shaped == now)
        return;
    const long caret = GetInsertionPoint();
    applying_ = true;
    ChangeValue(wxString::FromUTF8(shaped));
    applying_ = false;
    SetInsertionPoint(std::min<long>(caret, mask_.Length()));
}

void CHexMaskEdit::OnPaste(wxClipboardTextEvent&)
{
    wxString pasted;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
            if (wxTheClipboard->GetData(data))
                pasted = data.GetText();
        }
        wxTheClipboard->Close();
    }
    PasteText(pasted);
}

void CHexMaskEdit::OnCut(wxClipboardTextEvent&)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    if (from == to)
        return;
    if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(new wxTextDataObject(GetStringSelection()));
        wxTheClipboard->Close();
    }
    DeleteForward();
}
