// Which typed characters the filtering edit fields let through. Only typed
// characters are filtered; pasted or programmatically set text is not.
//
// The test is on the whole code point: any character above U+007F (a CJK
// character, a full-width digit, ...) is refused, so nothing outside ASCII is
// ever taken for a digit.
#pragma once

#include <cstdint>

enum class CharFilterKind {
    DataLength,   // "0" to "8" and Backspace (the frame data-length field)
    StdIdHigh,    // "0" to "7" and Backspace
    SignedInt,    // "0" to "9", Backspace, "-" only with the selection starting at 0
    UnsignedInt,  // the same as SignedInt
};

inline constexpr char32_t kCharBackspace = 8;

// True when a typed character `ch` is let through. `selectionStart` is the
// start of the field's current selection (or the caret position), used only
// by the "-" rule.
bool CharFilterAccepts(CharFilterKind kind, char32_t ch, long selectionStart);
