#include "charfilteredit.h"

bool CharFilterPassesKey(const wxKeyEvent& event, CharFilterKind kind, long selectionStart)
{
    const wxChar uni = event.GetUnicodeKey();
    // Keys without a character: arrows, Home/End, Page Up/Down, Insert,
    // function keys and the like.
    if (uni == WXK_NONE) return true;
    // Shortcuts (Ctrl+A/C/V/X/Z, ...). Ctrl together with Alt is left to the
    // filter, since some keyboard layouts type characters with it.
    if (event.ControlDown() && !event.AltDown()) return true;
    switch (uni) {
    case WXK_TAB:
    case WXK_RETURN:
    case WXK_ESCAPE:
    case WXK_DELETE:
        return true;
    default:
        break;
    }
    return CharFilterAccepts(kind, static_cast<char32_t>(uni), selectionStart);
}

void BindCharFilter(wxTextCtrl* ctrl, CharFilterKind kind)
{
    ctrl->Bind(wxEVT_CHAR, [ctrl, kind](wxKeyEvent& event) {
        long from = 0, to = 0;
        ctrl->GetSelection(&from, &to);
        if (CharFilterPassesKey(event, kind, from))
            event.Skip();  // on to the native control
        // otherwise dropped silently
    });
}
