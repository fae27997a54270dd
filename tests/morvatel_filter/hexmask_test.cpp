// The masked hexadecimal edit's rules: what typing, deleting and pasting do to
// the text and the caret.
#include <gtest/gtest.h>

#include "hexmask.h"

namespace {

using Edit = CHexMask::Edit;

struct TypeCase {
    const char* mask;
    const char* before;
    int selStart, selEnd;
    char32_t ch;
    const char* after;  // nullptr: the key is dropped
    int caret;
};

TEST(HexMask, TypingOverwritesAtTheCaretAndSkipsLiterals)
{
    const TypeCase cases[] = {
        {"HHHHHHHH", "________", 0, 0, '1', "1_______", 1},
        {"HHHHHHHH", "1_______", 1, 1, '2', "12______", 2},
        {"HHHHHHHH", "00000000", 0, 8, 'a', "A_______", 1},   // all selected: the rest turns into prompts
        {"HHHHHHHH", "12345678", 2, 2, 'f', "12F45678", 3},   // overwrite, nothing shifts
        {"HHHHHHHH", "12345678", 7, 7, 'E', "1234567E", 8},
        {"HHHHHHHH", "12345678", 8, 8, '9', nullptr, 0},      // no position left
        {"HHHHHHHH", "12345678", 3, 3, 'g', nullptr, 0},      // not hexadecimal
        {"HHHHHHHH", "12345678", 3, 3, U'\u4E31', nullptr, 0}, // low byte '1' does not make it a digit
        {"HHHHHHHH", "12345678", 3, 3, ' ', nullptr, 0},
        {"HHHH", "____", 0, 0, 'c', "C___", 1},
        {"HH HH", "11 22", 2, 2, '3', "11 32", 4},           // caret on the literal: written after it
        {"HH HH", "11 __", 1, 1, '5', "15 __", 3},           // the caret jumps over the literal
        {"HH HH", "11 22", 1, 4, '7', "17 _2", 3},           // the selection's digits are cleared first
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + c.before + " " + std::to_string(c.selStart));
        const auto r = CHexMask(c.mask).TypeChar(c.before, c.selStart, c.selEnd, c.ch);
        if (!c.after) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->text, c.after);
        EXPECT_EQ(r->caret, c.caret);
    }
}

TEST(HexMask, TwoDigitsTypedOverASelectedFieldReadAsTheLeadingDigits)
{
    const CHexMask mask = CHexMask::Digits(8);
    auto e = mask.TypeChar("00000000", 0, 8, '1');
    ASSERT_TRUE(e);
    e = mask.TypeChar(e->text, e->caret, e->caret, '2');
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "12______");
    EXPECT_EQ(PromptsToZeros(e->text), "12000000");
}

TEST(HexMask, BackspaceAndDeleteLeavePromptsAndShiftNothing)
{
    const CHexMask mask("HH HH");
    EXPECT_EQ(mask.Backspace("12 34", 3, 3), (Edit{"1_ 34", 1}));  // steps back over the literal
    EXPECT_EQ(mask.Backspace("12 34", 0, 0), std::nullopt);
    EXPECT_EQ(mask.Backspace("12 34", 1, 5), (Edit{"1_ __", 1}));
    EXPECT_EQ(mask.Delete("12 34", 2, 2), (Edit{"12 _4", 2}));      // the digit after the literal
    EXPECT_EQ(mask.Delete("12 34", 5, 5), std::nullopt);
    EXPECT_EQ(mask.Delete("12 34", 0, 2), (Edit{"__ 34", 0}));
}

TEST(HexMask, PasteTakesDigitsAndMatchingLiteralsOrNothing)
{
    const CHexMask data("HH HH HH");
    EXPECT_EQ(data.Paste("__ __ __", 0, 0, U"11 22"), (Edit{"11 22 __", 6}));
    EXPECT_EQ(data.Paste("__ __ __", 0, 0, U"aabbccdd"), (Edit{"AA BB CC", 8}));  // the rest does not fit
    EXPECT_EQ(data.Paste("11 22 33", 3, 8, U"4"), (Edit{"11 4_ __", 4}));
    EXPECT_EQ(data.Paste("11 22 33", 0, 0, U"0x12"), std::nullopt);
    EXPECT_EQ(data.Paste("11 22 33", 0, 0, U"1-2"), std::nullopt);
    EXPECT_EQ(data.Paste("11 22 33", 0, 0, U""), std::nullopt);
}

TEST(HexMask, FitBringsAnyTextToTheMask)
{
    const CHexMask id = CHexMask::Digits(8);
    EXPECT_EQ(id.Fit("1a2b"), "1A2B____");
    EXPECT_EQ(id.Fit("123456789A"), "12345678");
    EXPECT_EQ(id.Fit("12x4\xE4\xB8\xAD"), "12_4____");  // a multi-byte character never survives
    EXPECT_EQ(CHexMask("HH HH").Fit("1122"), "11 2_");  // position by position
    EXPECT_TRUE(id.Fits("0000ABCD"));
    EXPECT_FALSE(id.Fits("0000abcd"));
    EXPECT_EQ(CHexMask("HH HH").Blank(), "__ __");
}

}  // namespace
