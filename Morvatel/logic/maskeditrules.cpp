/*
 * Keeps the hex edit's text at a fixed length of upper-case hex digits. MaskEditTypeChar works out
 * the result of one typed character over a caret or selection. MaskEditFixLength repairs the text
 * after any other change. Both return nullopt when the text should stay as it is, and both fill
 * with '0'.
 */
#include "maskeditrules.h"

#include <algorithm>

namespace morvatel {

namespace {

bool IsHex(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F') || (c >= U'a' && c <= U'f');
}

char32_t Upper(char32_t c) { return (c >= U'a' && c <= U'f') ? c - U'a' + U'A' : c; }

}  // namespace

std::optional<MaskEditResult> MaskEditTypeChar(const std::u32string& text, int selStart, int selEnd,
                                               char32_t ch, int length)
{
    if (length <= 0) return std::nullopt;
    const int L = length;
    const int s = selStart;
    const int e = std::min(selEnd, L);
    if (!IsHex(ch)) return std::nullopt;  // Backspace and control characters included
    if (s < 0 || s >= L || e < s) return std::nullopt;
    ch = Upper(ch);

    // The typing rule works on a text of the fixed length; the length rule
    // keeps it so, this only guards against a caller that did not.
    std::u32string buf = text.substr(0, static_cast<std::size_t>(L));
    buf.resize(static_cast<std::size_t>(L), U'0');

    if (s == e) {
        // Example with L=4, text "1234", caret at 1, typing 'a': the shift from the right gives
        // "1223", then buf[1] becomes 'A' for "1A23" with the caret at 2, so the last digit falls
        // off.
        for (int i = L - 1; i > s; --i) buf[i] = buf[i - 1];
        buf[s] = ch;
    } else {
        buf[s] = ch;
        if (e > s + 1) {
            int to = s + 1;
            // Example with selection [1,3) of "1234" and 'F': buf[1] becomes 'F', "4" moves to
            // index 2 and index 3 becomes '0', giving "1F40" with the caret at 2.
            for (int from = e; from < L; ++from, ++to) buf[to] = buf[from];
            for (; to < L; ++to) buf[to] = U'0';
        }
    }
    return MaskEditResult{std::move(buf), s + 1};
}

std::optional<MaskEditResult> MaskEditFixLength(const std::u32string& text, int selStart, int length)
{
    if (length <= 0) return std::nullopt;
    std::u32string clean;
    clean.reserve(text.size());
    int caret = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsHex(text[i])) continue;
        clean.push_back(Upper(text[i]));
        // The caret counts only kept characters before selStart, so each dropped character ahead
        // of the caret moves it one place left.
        if (static_cast<int>(i) < selStart) ++caret;
    }
    if (clean == text && static_cast<int>(text.size()) == length) return std::nullopt;
    clean.resize(static_cast<std::size_t>(length), U'0');
    return MaskEditResult{std::move(clean), std::min(caret, length)};
}

}  // namespace morvatel
