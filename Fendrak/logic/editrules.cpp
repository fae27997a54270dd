/*
 * Decides for each typed key whether the character passes and at which selection, and after each
 * change rewrites the identifier and data text into their fixed forms. The character rules only
 * shift the caret around the data field's blanks; the change rules return nothing when the text
 * already has its form.
 */
#include "editrules.h"

#include <algorithm>

#include "charfilter.h"

bool IsHexChar(char32_t ch)
{
    return (ch >= U'0' && ch <= U'9') || (ch >= U'A' && ch <= U'F') || (ch >= U'a' && ch <= U'f');
}

tCharDecision IdEditChar(char32_t ch, tEditSelection sel)
{
    if (ch == kKeyBackspace)
        return {true, sel};
    // A digit passes only while the selection starts inside the eight places; at position 8 it is
    // dropped.
    if (IsHexChar(ch) && sel.start < kIdTextLength)
        return {true, sel};
    return {false, sel};
}

tCharDecision DataEditChar(char32_t ch, tEditSelection sel)
{
    const bool backspace = ch == kKeyBackspace;
    if (!backspace && !IsHexChar(ch))
        return {false, sel};
    // At or past the end of the full text only deleting makes sense.
    if (sel.start >= kDataTextLength)
        return {backspace, sel};

    if (backspace) {
        // Caret just behind a blank: step over it so the digit in front of
        // the blank is removed rather than the blank.
        if (sel.start > 0 && sel.start % 3 == 0 && sel.start == sel.end) {
            sel.start -= 1;
            sel.end -= 1;
        }
    } else if (sel.start > 0 && (sel.start + 1) % 3 == 0) {
        // Caret just in front of a blank: the digit goes behind it.
        sel.start += 1;
        sel.end = std::max(sel.end, sel.start);
    }
    return {true, sel};
}

tCharDecision DlcEditChar(char32_t ch, tEditSelection sel)
{
    return {CharFilterAccepts(CharFilterKind::DataLength, ch, sel.start), sel};
}

std::optional<tEditRewrite> IdEditChanged(std::u32string_view text, long selStart)
{
    if (static_cast<long>(text.size()) == kIdTextLength)
        return std::nullopt;
    // Longer text is cut to eight characters and shorter text padded with '0', e.g. "1F" becomes
    // "1F000000"; the caret is clamped into 0..8.
    std::u32string out(text.substr(0, std::min<std::size_t>(text.size(), kIdTextLength)));
    out.resize(kIdTextLength, U'0');
    return tEditRewrite{std::move(out), std::clamp(selStart, 0L, kIdTextLength)};
}

bool IsDataTextLaidOut(std::u32string_view text)
{
    if (text.size() == kDataTextLength + 1 && text.back() == U' ')
        text.remove_suffix(1);
    if (static_cast<long>(text.size()) != kDataTextLength)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool blankPlace = i % 3 == 2;
        if ((text[i] == U' ') != blankPlace)
            return false;
    }
    return true;
}

std::optional<tEditRewrite> DataEditChanged(std::u32string_view text, long selStart)
{
    if (IsDataTextLaidOut(text))
        return std::nullopt;

    std::u32string digits;
    digits.reserve(16);
    // Blanks are dropped and at most 16 other characters kept, then padded with '0': "1 22"
    // becomes "12 20 00 00 00 00 00 00".
    for (char32_t c : text) {
        if (c == U' ')
            continue;
        if (digits.size() == 16)
            break;
        digits.push_back(c);
    }
    digits.resize(16, U'0');

    std::u32string out;
    out.reserve(kDataTextLength);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0)
            out.push_back(U' ');
        out.push_back(digits[i]);
        out.push_back(digits[i + 1]);
    }
    return tEditRewrite{std::move(out), std::clamp(selStart, 0L, kDataTextLength)};
}
