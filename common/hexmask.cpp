/*
 * Implements the masked hexadecimal edit as pure text transforms: each key or paste takes the text
 * and selection and returns the new text and caret, or nullopt to drop the key. Every edit starts
 * from Cleared, which fits the text to the mask and blanks the selected digits, and moves through
 * positions with NextDigit, which skips literals. Nothing is inserted or shifted, so the length
 * stays the mask's.
 */
#include "hexmask.h"

#include <algorithm>

namespace {

// Takes the whole code point, so a full-width or other non-ASCII digit is refused.
bool IsHex(char32_t ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f'); }

char Upper(char32_t ch) { return static_cast<char>(ch >= 'a' && ch <= 'f' ? ch - 'a' + 'A' : ch); }

}  // namespace

CHexMask::CHexMask(std::string_view mask, char prompt) : mask_(mask), prompt_(prompt) {}

CHexMask CHexMask::Digits(int digits, char prompt) { return CHexMask(std::string(static_cast<std::size_t>(std::max(digits, 0)), 'H'), prompt); }

std::string CHexMask::Blank() const
{
    std::string out = mask_;
    for (char& ch : out)
        if (ch == 'H')
            ch = prompt_;
    return out;
}

std::string CHexMask::Fit(std::string_view text) const
{
    std::string out = Blank();
    const std::size_t n = std::min(out.size(), text.size());
    // A shorter text leaves the rest blank; a non-hex character at a digit position stays the
    // prompt, and literal positions keep the mask's literal whatever the text holds.
    for (std::size_t i = 0; i < n; ++i)
        if (mask_[i] == 'H' && IsHex(static_cast<unsigned char>(text[i])))
            out[i] = Upper(static_cast<unsigned char>(text[i]));
    return out;
}

std::string CHexMask::Cleared(std::string_view text, int selStart, int selEnd) const
{
    std::string out = Fit(text);
    // The selection may come in either order and is clamped to the field.
    const int from = std::clamp(std::min(selStart, selEnd), 0, Length());
    const int to = std::clamp(std::max(selStart, selEnd), 0, Length());
    for (int i = from; i < to; ++i)
        if (IsDigitPosition(i))
            out[static_cast<std::size_t>(i)] = prompt_;
    return out;
}

int CHexMask::NextDigit(int pos) const
{
    pos = std::max(pos, 0);
    // Returns Length() when no digit position is at or after pos.
    while (pos < Length() && !IsDigitPosition(pos))
        ++pos;
    return pos;
}

std::optional<CHexMask::Edit> CHexMask::TypeChar(std::string_view text, int selStart, int selEnd, char32_t ch) const
{
    if (!IsHex(ch))
        return std::nullopt;
    const int from = std::min(selStart, selEnd);
    // Example with mask "HH HH": a caret at 2 (the space) writes at 3 and leaves the caret at 4.
    const int pos = NextDigit(from);
    if (pos >= Length())
        return std::nullopt;
    Edit e{Cleared(text, selStart, selEnd), 0};
    e.text[static_cast<std::size_t>(pos)] = Upper(ch);
    e.caret = NextDigit(pos + 1);
    return e;
}

std::optional<CHexMask::Edit> CHexMask::Backspace(std::string_view text, int selStart, int selEnd) const
{
    const int from = std::clamp(std::min(selStart, selEnd), 0, Length());
    Edit e{Cleared(text, selStart, selEnd), from};
    if (selStart == selEnd) {
        // Steps back over literals, so with "12 3_" and the caret at 3 the digit at position 1
        // becomes the prompt and the caret moves to 1.
        int pos = from - 1;
        while (pos >= 0 && !IsDigitPosition(pos))
            --pos;
        if (pos < 0)
            return std::nullopt;
        e.text[static_cast<std::size_t>(pos)] = prompt_;
        e.caret = pos;
    }
    if (e.text == text && e.caret == selStart && selStart == selEnd)
        return std::nullopt;
    return e;
}

std::optional<CHexMask::Edit> CHexMask::Delete(std::string_view text, int selStart, int selEnd) const
{
    const int from = std::clamp(std::min(selStart, selEnd), 0, Length());
    Edit e{Cleared(text, selStart, selEnd), from};
    if (selStart == selEnd) {
        const int pos = NextDigit(from);
        if (pos >= Length())
            return std::nullopt;
        e.text[static_cast<std::size_t>(pos)] = prompt_;
    }
    // Deleting an already blank digit with no selection changes nothing and drops the key; a
    // selection always gives an edit.
    if (e.text == text && selStart == selEnd)
        return std::nullopt;
    return e;
}

std::optional<CHexMask::Edit> CHexMask::Paste(std::string_view text, int selStart, int selEnd,
                                              std::u32string_view pasted) const
{
    if (pasted.empty())
        return std::nullopt;
    Edit e{Cleared(text, selStart, selEnd), 0};
    int pos = std::clamp(std::min(selStart, selEnd), 0, Length());
    for (char32_t ch : pasted) {
        if (pos >= Length())
            break;  // the rest does not fit
        // A pasted literal steps over the same literal, so "12 34" fills mask "HH HH" exactly; a
        // hex digit met at a literal position is carried to the next digit position.
        if (!IsDigitPosition(pos) && ch == static_cast<unsigned char>(mask_[static_cast<std::size_t>(pos)])) {
            ++pos;
            continue;
        }
        if (!IsHex(ch))
            return std::nullopt;
        pos = NextDigit(pos);
        if (pos >= Length())
            break;
        e.text[static_cast<std::size_t>(pos)] = Upper(ch);
        ++pos;
    }
    e.caret = NextDigit(pos);
    return e;
}

std::string PromptsToZeros(std::string_view text, char prompt)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), prompt, '0');
    return out;
}
