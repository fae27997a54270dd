// Bus parameter tables, filter register images and the character filter.
#include "bustables.h"
#include "charfilter.h"
#include "filterimage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Walks every rate row together with its name. The nominal rate comes from atof, which stops at
// the first non-numeric character, so "33.3 Kbps" parses as 33.3. The divisor is (BRP + 1) times
// the quanta per bit, and the clock divided by it must give the named rate.
TEST(BusTables, EveryRateRowGivesTheRateItsNameSays)
{
    for (std::size_t i = 0; i < kBaudRateCount; ++i) {
        const tBaudTiming& t = BaudRateTable[i];
        const std::string name = BaudRateNames[i];
        // Every name must end in " Kbps". A name shorter than five characters makes size() - 5
        // wrap around, and substr then throws std::out_of_range.
        ASSERT_EQ(name.substr(name.size() - 5), " Kbps") << name;
        const double nominalKbps = std::atof(name.c_str());
        // Widened to 64 bits before the multiply so that the divisor and the products on the
        // following lines are all formed in uint64_t.
        const uint64_t divisor = uint64_t(t.BRP + 1) * QuantaPerBit(t);
        // 33.3 Kbps has no exact integer rate. Cross-multiplying checks that the clock divided by
        // the divisor is exactly 100000 / 3 bit/s, without any division.
        if (name == "33.3 Kbps") {
            // exactly a third of 100 kbit/s
            EXPECT_EQ(uint64_t(kCanClockHz) * 3, uint64_t(100000) * divisor);
        } else {
            // Every other rate must divide the clock with no remainder, so the integer quotient
            // compared next is the exact bit rate.
            EXPECT_EQ(kCanClockHz % divisor, 0u) << name;
            EXPECT_EQ(double(kCanClockHz / divisor), nominalKbps * 1000) << name;
        }
        // BitRateOf must agree within 0.2 percent for every row, including 33.3 Kbps, where the
        // true rate is 33333.3 bit/s.
        EXPECT_NEAR(BitRateOf(t), nominalKbps * 1000, nominalKbps * 1000 * 0.002) << name;
        EXPECT_EQ(t.SJW, 0) << name;
    }
}

// Codes equal the index only for 0 to 4. Indexes 5, 7 and 10 map to the codes checked below, and
// indexes past either end of the table give code 0.
TEST(BusTables, ResistorCodesDifferFromTheIndexFromFiveOn)
{
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ResistorCodeOf(i), i);
    EXPECT_EQ(ResistorCodeOf(5), 10);
    EXPECT_EQ(ResistorCodeOf(7), 64);
    EXPECT_EQ(ResistorCodeOf(10), 255);
    EXPECT_EQ(ResistorCodeOf(11), 0);  // outside the table: code 0
    EXPECT_EQ(ResistorCodeOf(-1), 0);
    EXPECT_STREQ(ResistorNames[0], "140Ω");
    EXPECT_STREQ(ResistorNames[10], "25K");
}

namespace {

// One table row: a bank configuration and the two register words it must produce.
struct FilterCase {
    const char* name;
    tRecFilterCfg cfg;
    uint32_t fr1, fr2;
};

// Builds a 32-bit-scale bank (Scale = 1) from group 1 fields only. Every other field keeps
// whatever default construction of tRecFilterCfg gives it.
tRecFilterCfg Bank32(uint8_t mode, uint8_t type, uint8_t format, uint32_t id, uint32_t mask, uint8_t tf,
                     uint8_t ff)
{
    tRecFilterCfg c;
    c.Scale = 1;
    c.FilterMode = mode;
    c.Type1 = type;
    c.Format1 = format;
    c.ID1 = id;
    c.Mask1 = mask;
    c.TypeFlag1 = tf;
    c.FormatFlag1 = ff;
    return c;
}

// Builds a 16-bit-scale bank (Scale = 0) from both groups. Comma expressions keep each group's six
// fields on one line.
tRecFilterCfg Bank16(uint8_t mode, uint8_t t1, uint8_t f1, uint32_t id1, uint32_t m1, uint8_t tf1, uint8_t ff1,
                     uint8_t t2, uint8_t f2, uint32_t id2, uint32_t m2, uint8_t tf2, uint8_t ff2)
{
    tRecFilterCfg c;
    c.Scale = 0;
    c.FilterMode = mode;
    c.Type1 = t1, c.Format1 = f1, c.ID1 = id1, c.Mask1 = m1, c.TypeFlag1 = tf1, c.FormatFlag1 = ff1;
    c.Type2 = t2, c.Format2 = f2, c.ID2 = id2, c.Mask2 = m2, c.TypeFlag2 = tf2, c.FormatFlag2 = ff2;
    return c;
}

// Sets every group 2 field to its largest value, so a 32-bit bank can be shown to ignore group 2
// entirely.
tRecFilterCfg WithGroup2Noise(tRecFilterCfg c)
{
    c.Type2 = 1, c.Format2 = 1, c.ID2 = 0xFFFFFFFF, c.Mask2 = 0xFFFFFFFF, c.TypeFlag2 = 1, c.FormatFlag2 = 1;
    return c;
}

}  // namespace

// Worked numbers for the expected words. 0x123 << 21 = 0x24600000 and 0x7FF << 21 = 0xFFE00000,
// plus the two flags as 0x6. 0x12345678 << 3 = 0x91A2B3C0, plus 0x4. In 16-bit mode, ID1 0x123 <<
// 5 = 0x2460 fills the low half and ID2 0x456 << 5 = 0x8AC0 fills the high half. The masks are
// 0xFFE0 with TypeFlag1 adding 0x8, and 0xFE00 with FormatFlag2 adding 0x10.
TEST(FilterImages, RegisterImagesOfABank)
{
    const std::vector<FilterCase> cases = {
        {"32-bit mask, standard data", Bank32(0, 0, 0, 0x123, 0x7FF, 1, 1), 0x24600000, 0xFFE00006},
        {"32-bit mask, extended data", Bank32(0, 1, 0, 0x12345678, 0x1FFFFFFF, 1, 1), 0x91A2B3C4, 0xFFFFFFFE},
        {"32-bit list, standard remote", Bank32(1, 0, 1, 0x100, 0x200, 0, 0), 0x20000002, 0x40000002},
        {"32-bit list ignores the flags", Bank32(1, 0, 1, 0x100, 0x200, 1, 1), 0x20000002, 0x40000002},
        {"32-bit standard keeps only 11 bits", Bank32(0, 0, 0, 0xFFFFF923, 0, 0, 0), 0x24600000, 0},
        {"32-bit group 2 has no effect", WithGroup2Noise(Bank32(0, 0, 0, 0x123, 0x7FF, 1, 1)), 0x24600000,
         0xFFE00006},
        {"16-bit mask, both standard data",
         Bank16(0, 0, 0, 0x123, 0x7FF, 1, 0, 0, 0, 0x456, 0x7F0, 0, 1), 0x8AC02460, 0xFE10FFE8},
        {"16-bit list, both standard data",
         Bank16(1, 0, 0, 0x101, 0x103, 0, 0, 0, 0, 0x102, 0x104, 0, 0), 0x20402020, 0x20802060},
        {"16-bit mask, group 1 extended", Bank16(0, 1, 0, 0x1234, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0), 0x0000468C,
         0x0000FFE7},
        {"16-bit mask, group 2 extended", Bank16(0, 0, 0, 0, 0, 0, 0, 1, 0, 0x1234, 0xFFFF, 0, 0), 0x468C0000,
         0xFFE70000},
        {"16-bit list, remote extended groups",
         Bank16(1, 1, 1, 0x1, 0x2, 0, 0, 1, 1, 0x3, 0x4, 0, 0), 0x007B0039, 0x009C005A},
        {"default bank accepts everything", tRecFilterCfg{}, 0, 0},
    };
    for (const auto& c : cases) {
        const tFilterImages img = ComputeFilterImages(c.cfg);
        // On a failure the message names the case and prints the actual word in hex.
        EXPECT_EQ(img.FR1, c.fr1) << c.name << std::hex << " FR1 0x" << img.FR1;
        EXPECT_EQ(img.FR2, c.fr2) << c.name << std::hex << " FR2 0x" << img.FR2;
    }
}

// MakeCanFilter takes the bank number from its second argument rather than from the configuration.
// It copies the mode, scale, FIFO and enable, and the FR1/FR2 words match what ComputeFilterImages
// gives for the same configuration (see the extended-data case above).
TEST(FilterImages, CanFilterCarriesTheBankAndTheImages)
{
    tRecFilterCfg c = Bank32(0, 1, 0, 0x12345678, 0x1FFFFFFF, 1, 1);
    c.Bank = 3;  // the stored bank number is not used
    c.FIFO = 1;
    c.Enable = 1;
    const tCanFilter f = MakeCanFilter(c, 7);
    EXPECT_EQ(f.Bank, 7);
    EXPECT_EQ(f.FilterMode, 0);
    EXPECT_EQ(f.Scale, 1);
    EXPECT_EQ(f.FR1, 0x91A2B3C4u);
    EXPECT_EQ(f.FR2, 0xFFFFFFFEu);
    EXPECT_EQ(f.FIFO, 1);
    EXPECT_EQ(f.Enable, 1);
}

// Each case is a field kind, a typed code point, the selection start where it lands, and whether
// it is accepted. Minus is accepted only at position 0, and only for SignedInt and UnsignedInt.
// DataLength takes the digits 0 to 8 and code 8, the backspace control character.
TEST(CharFilter, TypedCharacters)
{
    using K = CharFilterKind;
    struct Case {
        K kind;
        char32_t ch;
        long selStart;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {K::DataLength, U'0', 0, true},   {K::DataLength, U'8', 0, true},  {K::DataLength, U'9', 0, false},
        {K::DataLength, U'a', 0, false},  {K::DataLength, U' ', 0, false}, {K::DataLength, U'-', 0, false},
        {K::DataLength, 8, 1, true},      {K::StdIdHigh, U'7', 3, true},   {K::StdIdHigh, U'8', 3, false},
        {K::SignedInt, U'9', 2, true},    {K::SignedInt, U'-', 0, true},   {K::SignedInt, U'-', 1, false},
        {K::UnsignedInt, U'-', 0, true},  {K::UnsignedInt, U'-', 3, false}, {K::UnsignedInt, U'5', 3, true},
        {K::SignedInt, U'+', 0, false},   {K::SignedInt, U'.', 2, false},
        // Whole code points: nothing outside ASCII is a digit, whatever its low byte.
        {K::DataLength, U'０', 0, false},  // full-width zero
        {K::SignedInt, U'三', 0, false},
        {K::DataLength, 0x0131, 0, false},  // low byte 0x31 is "1"
        {K::DataLength, 0x10038, 0, false},
        {K::SignedInt, U'－', 0, false},   // full-width minus
    };
    // A failure prints the kind as a number, the code point in hex and the position in decimal.
    for (const auto& c : cases)
        EXPECT_EQ(CharFilterAccepts(c.kind, c.ch, c.selStart), c.accepted)
            << "kind " << int(c.kind) << " char U+" << std::hex << uint32_t(c.ch) << " at " << std::dec
            << c.selStart;
}
