// The ribbon's hexadecimal edit: an edit window that holds exactly a fixed
// number of upper-case hex digits (8 for the filter identifier). Typed
// characters overwrite or insert at the caret without changing the length;
// whatever else changes the text (Delete, cut, paste, an input method, a
// drop) is cleaned and brought back to the fixed length right after.
#pragma once

#include <wx/panel.h>
#include <wx/textctrl.h>

class wxStaticText;

class CXTPControlMaskEditCtrl : public wxTextCtrl {
public:
    CXTPControlMaskEditCtrl(wxWindow* parent, wxWindowID id, const wxString& value = wxT("00000000"),
                            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                            long style = 0);

    // Fixed length (the control's text limit); 0 or less is ignored.
    void SetMaskLength(int length);
    int GetMaskLength() const { return m_fixedLength; }

    // The typing rule for one character with the current selection; returns
    // false when the character was dropped. Used by the key handler and by
    // tests that type without a keyboard.
    bool TypeChar(wxChar32 ch);

    // The text with the length rule applied. The rule runs once the toolkit
    // has finished a change (a paste may come as a removal and an insertion);
    // a command that reads the text before that, such as a key pressed right
    // after Delete or a paste, gets the rule applied here first.
    wxString GetFixedValue();

private:
    void OnChar(wxKeyEvent& event);
    void OnEnChange(wxCommandEvent& event);
    void ApplyLengthRule();

    int m_fixedLength = 8;
    bool m_fixing = false;
    bool m_fixPending = false;
};

// The ribbon control: its caption as a label before the edit window. The
// edit window carries the control's id; the text limit is the fixed length.
class CXTPControlMaskEdit : public wxPanel {
public:
    CXTPControlMaskEdit(wxWindow* parent, wxWindowID id, const wxString& caption, int width, int textLimit,
                        const wxString& value);

    CXTPControlMaskEditCtrl* GetEditCtrl() const { return m_edit; }
    wxStaticText* GetCaptionLabel() const { return m_label; }

private:
    wxStaticText* m_label = nullptr;
    CXTPControlMaskEditCtrl* m_edit = nullptr;
};
