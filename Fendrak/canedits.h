// The three send fields of the demo dialog. Each filters typed characters
// and, for the identifier and data fields, puts the text back into its fixed
// form after every change (typing, deleting, cutting, pasting). The rules
// themselves live in editrules.h; these classes only feed them.
#pragma once

#include <wx/textctrl.h>

#include "editrules.h"

class CCANEditBase : public wxTextCtrl {
public:
    CCANEditBase(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos, const wxSize& size);

protected:
    using CharRule = tCharDecision (*)(char32_t, tEditSelection);
    using ChangeRule = std::optional<tEditRewrite> (*)(std::u32string_view, long);
    void BindRules(CharRule onChar, ChangeRule onChange);

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    // Writes a typed character over `sel`, the caret after it.
    void TypeAt(tEditSelection sel, char32_t ch);
    void OnEnChange(wxCommandEvent& event);
    void ApplyChangeRule();

    CharRule charRule_ = nullptr;
    ChangeRule changeRule_ = nullptr;
    bool changePending_ = false;
};

// Eight hexadecimal digits.
class CCANIDEdit : public CCANEditBase {
public:
    CCANIDEdit(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos, const wxSize& size);
};

// Eight hexadecimal pairs separated by blanks.
class CCANDataEdit : public CCANEditBase {
public:
    CCANDataEdit(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos, const wxSize& size);
};

// The digits 0 to 8; the range is checked when the frame is sent.
class CCANDLCEdit : public CCANEditBase {
public:
    CCANDLCEdit(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos, const wxSize& size);
};
