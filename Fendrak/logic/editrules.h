// Key and change rules of the three send fields of the demo dialog, free of
// any window toolkit. A thin binding feeds them the typed character or the new
// text and the selection, and applies what they return.
//
//   identifier field: always eight hex digits;
//   data field:       eight hex pairs separated by single blanks
//                     ("XX XX XX XX XX XX XX XX", 23 characters);
//   length field:     only the digits 0 to 8 may be typed.
//
// Positions are character positions (not bytes), as the edit control counts
// them. Typed characters are filtered; pasted text is not, only the change
// rules apply to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr char32_t kKeyBackspace = 8;

struct tEditSelection {
    long start = 0;
    long end = 0;
    friend bool operator==(const tEditSelection&, const tEditSelection&) = default;
};

// What to do with one typed character: drop it, or first set `selection`
// (unchanged unless the rule moves the caret) and hand the character to the
// control's default processing (insert, or delete for Backspace).
struct tCharDecision {
    bool pass = false;
    tEditSelection selection;
};

// A change rule's rewrite: the text to set and the caret to put back, with
// nothing selected.
struct tEditRewrite {
    std::u32string text;
    long caret = 0;
    friend bool operator==(const tEditRewrite&, const tEditRewrite&) = default;
};

inline constexpr long kIdTextLength = 8;
inline constexpr long kDataTextLength = 23;

// 0-9, A-F, a-f.
bool IsHexChar(char32_t ch);

tCharDecision IdEditChar(char32_t ch, tEditSelection sel);
tCharDecision DataEditChar(char32_t ch, tEditSelection sel);
tCharDecision DlcEditChar(char32_t ch, tEditSelection sel);

// nullopt: leave the text as it is.
std::optional<tEditRewrite> IdEditChanged(std::u32string_view text, long selStart);
std::optional<tEditRewrite> DataEditChanged(std::u32string_view text, long selStart);

// True for the fixed layout of the data field: eight pairs of non-blank
// characters separated by single blanks, optionally followed by one blank
// (the text the settings loader writes).
bool IsDataTextLaidOut(std::u32string_view text);
