// Rules of a masked hexadecimal edit, without a window: the edit of a filter
// identifier or mask ("HHHHHHHH", "HHHH") and of frame data
// ("HH HH HH HH HH HH HH HH").
//
// The mask has one character per position: 'H' is a hexadecimal digit, any
// other character a fixed literal. The text always has the mask's length; a
// digit position not typed yet shows the prompt character ('_'). Typing
// overwrites at the caret and moves past literals; Backspace and Delete
// turn digits back into prompts; nothing shifts. Callers that read the text
// as a number turn the prompts into '0' first (PromptsToZeros), so "12"
// typed at the start of an empty 8-digit field reads as 12000000.
//
// Positions count characters; a text that went through the rules holds ASCII
// only, so bytes and characters are the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class CHexMask {
public:
    struct Edit {
        std::string text;
        int caret = 0;  // nothing selected afterwards
        friend bool operator==(const Edit&, const Edit&) = default;
    };

    explicit CHexMask(std::string_view mask, char prompt = '_');
    // "H" repeated `digits` times.
    static CHexMask Digits(int digits, char prompt = '_');

    const std::string& Mask() const { return mask_; }
    char Prompt() const { return prompt_; }
    int Length() const { return static_cast<int>(mask_.size()); }
    bool IsDigitPosition(int pos) const { return pos >= 0 && pos < Length() && mask_[static_cast<std::size_t>(pos)] == 'H'; }

    // The empty field: prompts at the digit positions, the literals.
    std::string Blank() const;
    // Any text brought to the mask: character by character, a hexadecimal
    // digit at a digit position is kept (upper case), anything else there
    // becomes the prompt; literal positions get their literal; the text is cut
    // or filled up to the mask's length.
    std::string Fit(std::string_view text) const;
    // True when the text already is what Fit makes of it.
    bool Fits(std::string_view text) const { return Fit(text) == text; }

    // A typed character with the selection [selStart, selEnd) (equal: only
    // the caret). The selected digits become prompts, then the character is
    // written at the first digit position at or after selStart. nullopt (the
    // text stays, the key is dropped) for a character that is not a
    // hexadecimal digit or when no digit position is left.
    std::optional<Edit> TypeChar(std::string_view text, int selStart, int selEnd, char32_t ch) const;
    // Backspace: a selection becomes prompts; otherwise the digit before the
    // caret does and the caret moves onto it. nullopt when nothing changes.
    std::optional<Edit> Backspace(std::string_view text, int selStart, int selEnd) const;
    // Delete: a selection becomes prompts; otherwise the digit at (or after a
    // literal at) the caret does and the caret stays. nullopt when nothing
    // changes.
    std::optional<Edit> Delete(std::string_view text, int selStart, int selEnd) const;
    // Pasted text typed from the selection on: the selection becomes prompts,
    // then each character goes to the next digit position; a character equal
    // to the mask's literal at the current position steps over it. Characters
    // beyond the last position are dropped. nullopt, and nothing changes, when
    // the pasted text holds any other character (or is empty).
    std::optional<Edit> Paste(std::string_view text, int selStart, int selEnd, std::u32string_view pasted) const;

private:
    std::string Cleared(std::string_view text, int selStart, int selEnd) const;
    int NextDigit(int pos) const;

    std::string mask_;
    char prompt_;
};

// Every prompt of the text made '0'.
std::string PromptsToZeros(std::string_view text, char prompt = '_');
