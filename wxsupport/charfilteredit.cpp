#include "charfilteredit.h"

#include <utility>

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

char32_t TypedKeyChar(const wxKeyEvent& keyDown)
{
    // GTK types nothing with Ctrl or Alt held (shortcuts, mnemonics).
    if (keyDown.ControlDown() || keyDown.AltDown())
        return 0;
    // On GTK the raw key code is the key symbol (keysym).
    const wxUint32 sym = keyDown.GetRawKeyCode();
    if (sym >= 0x20 && sym <= 0x7E)  // ASCII
        return sym;
    if (sym >= 0xA0 && sym <= 0xFF)  // Latin-1
        return sym;
    if ((sym & 0xFF000000u) == 0x01000000u) {  // a Unicode character
        const char32_t ch = sym & 0x00FFFFFFu;
        return ch >= 0x20 && ch != 0x7F ? ch : 0;
    }
    // The keypad with Num Lock on.
    if (sym >= 0xFFB0 && sym <= 0xFFB9)
        return U'0' + (sym - 0xFFB0);
    switch (sym) {
    case 0xFF80: return U' ';  // KP_Space
    case 0xFFAA: return U'*';
    case 0xFFAB: return U'+';
    case 0xFFAC: return U',';
    case 0xFFAD: return U'-';
    case 0xFFAE: return U'.';
    case 0xFFAF: return U'/';
    case 0xFFBD: return U'=';
    default: break;
    }
    // The character sets of other layouts (Latin-2 to Korean, currency
    // signs, ...) lie below 0xFE00; from there on are keys that type nothing.
    if (sym > 0xFF && sym < 0xFE00)
        return 0xFFFD;
    return 0;
}

void BindTypedKeyGuard(wxTextCtrl* ctrl, TypedCharAccepts accepts)
{
    ctrl->Bind(wxEVT_KEY_DOWN, [ctrl, accepts = std::move(accepts)](wxKeyEvent& event) {
        const char32_t ch = TypedKeyChar(event);
        if (ch != 0) {
            long from = 0, to = 0;
            ctrl->GetSelection(&from, &to);
            if (!accepts(ch, from, to))
                return;  // dropped: the control never sees the key
        }
        event.Skip();
    });
}

void BindCharFilter(wxTextCtrl* ctrl, CharFilterKind kind)
{
    BindTypedKeyGuard(ctrl, [kind](char32_t ch, long from, long) { return CharFilterAccepts(kind, ch, from); });
    // Characters that arrive without a key of their own (an input method)
    // meet the filter here.
    ctrl->Bind(wxEVT_CHAR, [ctrl, kind](wxKeyEvent& event) {
        long from = 0, to = 0;
        ctrl->GetSelection(&from, &to);
        if (CharFilterPassesKey(event, kind, from))
            event.Skip();  // on to the native control
        // otherwise dropped silently
    });
}
