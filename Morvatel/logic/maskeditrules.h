// Rules of the ribbon's hexadecimal edit (the filter identifier): the text is
// always exactly `length` upper-case hex digits. Typing overwrites or inserts
// at the caret without changing the length; every other change of the text
// (Delete, cut, paste, input method, drag and drop) is brought back to the
// fixed length afterwards.
//
// Positions and lengths count characters (code points), as the edit window
// does.
#pragma once

#include <optional>
#include <string>

namespace morvatel {

struct MaskEditResult {
    std::u32string text;
    int caret = 0;  // nothing selected afterwards
    friend bool operator==(const MaskEditResult&, const MaskEditResult&) = default;
};

inline constexpr int kMaskEditDefaultLength = 8;

// A typed character with the selection [selStart, selEnd) (selStart ==
// selEnd: only the caret). nullopt when the character is dropped and the
// text stays as it is: anything but 0-9, A-F, a-f (the whole character is
// tested, so a CJK character whose low byte happens to be a hex digit is
// dropped too), Backspace, a caret at or past the end, a reversed selection.
//
// No selection: the character is inserted at the caret and the last one
// falls off. A selection: the character replaces the first selected one, the
// rest of the selection is removed and '0's fill the end. The caret ends
// after the new character.
std::optional<MaskEditResult> MaskEditTypeChar(const std::u32string& text, int selStart, int selEnd,
                                               char32_t ch, int length = kMaskEditDefaultLength);

// After any change of the text: non-hex characters are dropped, letters made
// upper case, the text padded with '0' or cut to `length`, and the caret put
// back where the selection started (counted in the kept characters). nullopt
// when the text already is `length` upper-case hex digits. A length of 0 or
// less leaves the text alone.
std::optional<MaskEditResult> MaskEditFixLength(const std::u32string& text, int selStart,
                                                int length = kMaskEditDefaultLength);

}  // namespace morvatel
