// Typing and length rules of the filter-identifier edit.
#include <gtest/gtest.h>

#include <string>

#include "maskeditrules.h"

using namespace morvatel;

namespace {

std::string Narrow(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

TEST(MaskEditTyping, RulesOnOneIdentifier)
{
    struct Case {
        int selStart, selEnd;
        char32_t ch;
        const char* text;  // nullptr: dropped, text unchanged
        int caret;
    };
    const Case cases[] = {
        {0, 0, U'e', "E1A2B3C4", 1},   // insert at the start, last digit falls off
        {3, 3, U'9', "1A29B3C4", 4},   // insert in the middle
        {7, 7, U'a', "1A2B3C4A", 8},   // insert before the last digit
        {8, 8, U'5', nullptr, 0},      // caret at the end
        {2, 6, U'f', "1AF4D000", 3},   // selection of four: replaced, closed up, '0' fill
        {7, 8, U'0', "1A2B3C40", 8},   // selection of one: overwrite
        {0, 8, U'7', "70000000", 1},   // everything selected
        {0, 1, U'c', "CA2B3C4D", 1},
        {5, 3, U'1', nullptr, 0},      // reversed selection
        {0, 0, U'g', nullptr, 0},
        {0, 0, U' ', nullptr, 0},
        {0, 0, U'-', nullptr, 0},
        {2, 2, U'\b', nullptr, 0},     // Backspace never deletes
        {0, 0, U'\r', nullptr, 0},
        {0, 0, 0x4E41, nullptr, 0},    // CJK character whose low byte is 'A'
        {0, 0, 0x0131, nullptr, 0},    // low byte '1'
        {0, 0, U'\xFF10', nullptr, 0}, // full-width digit zero
    };
    for (const Case& c : cases) {
        const auto r = MaskEditTypeChar(U"1A2B3C4D", c.selStart, c.selEnd, c.ch, 8);
        if (!c.text) {
            EXPECT_FALSE(r.has_value()) << "char " << uint32_t(c.ch) << " at " << c.selStart;
            continue;
        }
        ASSERT_TRUE(r.has_value()) << "char " << uint32_t(c.ch) << " at " << c.selStart;
        EXPECT_EQ(Narrow(r->text), c.text) << "char " << uint32_t(c.ch) << " at " << c.selStart;
        EXPECT_EQ(r->caret, c.caret) << "char " << uint32_t(c.ch) << " at " << c.selStart;
    }
}

TEST(MaskEditTyping, EightDigitsFromTheStartReplaceTheIdentifier)
{
    std::u32string text = U"1A2B3C4D";
    int caret = 0;
    for (char32_t c : std::u32string(U"deadbeef")) {
        auto r = MaskEditTypeChar(text, caret, caret, c, 8);
        ASSERT_TRUE(r.has_value());
        text = r->text;
        caret = r->caret;
        EXPECT_EQ(text.size(), 8u);
    }
    EXPECT_EQ(Narrow(text), "DEADBEEF");
    EXPECT_EQ(caret, 8);
    EXPECT_FALSE(MaskEditTypeChar(text, caret, caret, U'1', 8).has_value());
}

TEST(MaskEditTyping, ShortTextIsWorkedOnAtTheFixedLength)
{
    // A caller that hands over a short text still gets eight characters and
    // no access past the text.
    const auto r = MaskEditTypeChar(U"12", 1, 1, U'F', 8);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(Narrow(r->text), "1F200000");
    EXPECT_EQ(r->caret, 2);
}

TEST(MaskEditLength, ChangesOfTheEditWindowEndAtTheFixedLength)
{
    struct Case {
        const char32_t* text;
        int selStart;
        const char* result;  // nullptr: already right, nothing to do
        int caret;
    };
    const Case cases[] = {
        {U"1A2B3C4D", 3, nullptr, 0},
        {U"1AB3C4D", 2, "1AB3C4D0", 2},          // Delete at 2
        {U"", 0, "00000000", 0},                 // all cut
        {U"1A2B3C4D99", 10, "1A2B3C4D", 8},      // pasted too much
        {U"12345xyz", 8, "12345000", 5},         // pasted letters that are no hex
        {U"ab cd-ef0123", 12, "ABCDEF01", 8},    // lower case and separators
        {U"1a2b3c4d", 4, "1A2B3C4D", 4},         // right length, lower case
        {U"\x4E41\x4E42" U"12", 3, "12000000", 1},  // input method: CJK dropped, caret follows
    };
    for (const Case& c : cases) {
        const auto r = MaskEditFixLength(c.text, c.selStart, 8);
        if (!c.result) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.result;
        EXPECT_EQ(Narrow(r->text), c.result);
        EXPECT_EQ(r->caret, c.caret) << c.result;
    }
}

TEST(MaskEditLength, DeleteThenTypeKeepsTheLength)
{
    // Delete at 2 then type at the caret: insertion moves the padding out.
    auto fixed = MaskEditFixLength(U"1AB3C4D", 2, 8);
    ASSERT_TRUE(fixed.has_value());
    auto typed = MaskEditTypeChar(fixed->text, fixed->caret, fixed->caret, U'2', 8);
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(Narrow(typed->text), "1A2B3C4D");
    EXPECT_EQ(typed->caret, 3);
}
