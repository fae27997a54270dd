// A masked hexadecimal edit (rules: hexmask.h): a fixed-length field such
// as "HHHHHHHH" or "HH HH HH HH HH HH HH HH" where typed digits overwrite at
// the caret in upper case, the caret skips the separators, only hexadecimal
// digits are taken, Backspace and Delete leave a prompt, and a paste keeps
// the digits of the pasted text (other characters between them dropped). With prompt filling on (the default) every
// prompt becomes "0" at once, so the text always reads as a number: "7FF"
// typed at the start of "00000000" reads 7FF00000.
//
// Keyed edits set the text with SetValue, so wxEVT_TEXT reaches the owner as
// for any edit; whatever else changes the text (an input method, a drop) is
// brought back into the mask's shape right after.
#pragma once

#include <wx/textctrl.h>

#include "hexmask.h"

class CHexMaskEdit : public wxTextCtrl {
public:
    CHexMaskEdit(wxWindow* parent, wxWindowID id, const std::string& mask, const wxString& value,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // A new mask; the text is brought into its shape.
    void SetMask(const std::string& mask, const wxString& value);
    const CHexMask& Mask() const { return mask_; }
    // Prompts replaced by "0" after every edit (on by default).
    void SetFillPrompts(bool on) { fillPrompts_ = on; }

    // The edits a key or a paste makes, for the key handler and for tests
    // that type without a keyboard: false when the text stays as it is.
    bool TypeChar(wxChar32 ch);
    bool Backspace();
    bool DeleteForward();
    bool PasteText(const wxString& text);

private:
    void Apply(const std::optional<CHexMask::Edit>& edit);
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnText(wxCommandEvent& event);
    void OnPaste(wxClipboardTextEvent& event);
    void OnCut(wxClipboardTextEvent& event);
    std::string Text() const;

    CHexMask mask_;
    bool fillPrompts_ = true;
    bool applying_ = false;
};
