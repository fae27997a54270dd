// Settings record, send-field parsing, frame building and the edit rules of
// the demo program.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "appdata.h"
#include "editrules.h"
#include "fendrakform.h"
#include "frametext.h"
#include "settingsstore.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so the "\r\n" line ends the tests write stay as stored and
// the substring checks below see the exact bytes on disk.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives each test a fresh folder that exists only while the object lives; the destructor deletes
// it and everything written into it, so saved files never carry over from one test to the next.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the six X characters in place with a unique name, so the template has
        // to be a writable char array rather than a string literal.
        char tmpl[] = "/tmp/fendrak_logic_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

// ---- settings record ---------------------------------------------------------

TEST(AppDataRecord, DefaultsEncodeToTheShippedValue)
{
    // The default record, turned into bytes and then into the profile text form, must equal this
    // fixed string; any change to a default value or to either encoder breaks this line.
    EXPECT_EQ(EncodeProfileRecordValue(EncodeAppData(tAppData{})), "000700000100000000000811223344556677880074");
}

// Pins the byte layout. Offsets 8 and 9 hold Format and Type, and offsets 4 to 7 hold the
// identifier with its low byte first, so 0x12345678 puts 0x78 at 4 and 0x12 at 7. The reserved
// bytes 3 and 19 are written as 0, and decoding the bytes must give back an equal record.
TEST(AppDataRecord, FormatIsByteEightAndTypeByteNine)
{
    tAppData rec;
    rec.Format = 1;
    rec.Type = 0;
    rec.ID = 0x12345678;
    const auto bytes = EncodeAppData(rec);
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(bytes[4], 0x78);  // little-endian identifier
    EXPECT_EQ(bytes[7], 0x12);
    EXPECT_EQ(bytes[3], 0);     // reserved bytes written as 0
    EXPECT_EQ(bytes[19], 0);
    EXPECT_EQ(DecodeAppData(bytes), rec);
}

// One row of the table: a byte offset in the encoded record, the value planted there, and the
// value that offset must hold after a decode and re-encode.
struct ClampCase {
    int offset;
    uint8_t stored;
    uint8_t expected;
};

class AppDataClamp : public ::testing::TestWithParam<ClampCase> {};

// Starts from the default encoding and overwrites one byte. Decoding and encoding again then shows
// at that same offset whether the decoder kept the stored value or replaced it. Only that offset
// is compared.
TEST_P(AppDataClamp, EnumeratedFieldsAreClampedOnReading)
{
    const ClampCase c = GetParam();
    auto bytes = EncodeAppData(tAppData{});
    bytes[static_cast<std::size_t>(c.offset)] = c.stored;
    const auto back = EncodeAppData(DecodeAppData(bytes));
    EXPECT_EQ(back[static_cast<std::size_t>(c.offset)], c.expected);
}

// In-range values pass through: rate up to 15, resistor up to 10, length up to 8, format and type
// up to 1. Out-of-range values fall back: rate to 7, length to 8, and mode, resistor, format and
// type to 0. Reserved bytes always read as 0, while identifier and data bytes are kept as stored.
// For example, a length byte of 9 comes back as 8, and 0 stays 0.
INSTANTIATE_TEST_SUITE_P(Table, AppDataClamp,
                         ::testing::Values(ClampCase{0, 2, 2}, ClampCase{0, 3, 0},        // work mode
                                           ClampCase{1, 15, 15}, ClampCase{1, 16, 7},      // rate
                                           ClampCase{1, 20, 7}, ClampCase{1, 255, 7},
                                           ClampCase{2, 10, 10}, ClampCase{2, 11, 0},      // resistor
                                           ClampCase{3, 0x5A, 0},                          // reserved
                                           ClampCase{7, 0xFF, 0xFF},                       // ID as stored
                                           ClampCase{8, 1, 1}, ClampCase{8, 2, 0},         // format
                                           ClampCase{9, 1, 1}, ClampCase{9, 2, 0},         // type
                                           ClampCase{10, 8, 8}, ClampCase{10, 9, 8},       // length
                                           ClampCase{10, 12, 8}, ClampCase{10, 0, 0},
                                           ClampCase{18, 0xFE, 0xFE},                      // data as stored
                                           ClampCase{19, 0x77, 0}));

// Saving into an INI file that already holds another section must keep that section, add
// [MainInfo], and write under AppData the same text the encoders produce. Loading the file must
// then return an equal record.
TEST(AppDataFile, SavedRecordIsReadBackAndOtherLinesSurvive)
{
    TempDir dir;
    const auto ini = dir.path() / "AppData.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        // Written with "\r\n" line ends; the binary read in ReadAll sees them unchanged.
        out << "[Other]\r\nKeep=1\r\n";
    }
    tAppData rec;
    rec.WorkMode = 1;
    rec.BaudIndex = 13;
    rec.ResIndex = 5;
    rec.ID = 0x1ABCDEF0;
    rec.Format = 1;
    rec.Type = 1;
    rec.DLC = 3;
    rec.Data = {1, 2, 3, 4, 5, 6, 7, 8};
    // ASSERT rather than EXPECT, because every later check reads the file this call must have
    // written.
    ASSERT_TRUE(SaveAppData(ini.string(), rec));

    const std::string text = ReadAll(ini);
    EXPECT_NE(text.find("Keep=1"), std::string::npos);
    EXPECT_NE(text.find("[MainInfo]"), std::string::npos);
    EXPECT_NE(text.find("AppData=" + EncodeProfileRecordValue(EncodeAppData(rec))), std::string::npos);

    tAppData back;
    ASSERT_TRUE(LoadAppData(ini.string(), back));
    EXPECT_EQ(back, rec);
}

// The file's folder does not exist, so saving fails and must not create the folder. Loading fails
// too and leaves the caller's record untouched, which is why BaudIndex is still 3.
TEST(AppDataFile, MissingFolderIsNotCreatedAndDefaultsStay)
{
    TempDir dir;
    const auto ini = dir.path() / "AppInfo" / "AppData.ini";
    EXPECT_FALSE(SaveAppData(ini.string(), tAppData{}));
    EXPECT_FALSE(fs::exists(dir.path() / "AppInfo"));

    tAppData rec;
    rec.BaudIndex = 3;
    EXPECT_FALSE(LoadAppData(ini.string(), rec));
    EXPECT_EQ(rec.BaudIndex, 3);
}

// Each value is one way of damaging the record: the first differs from the default only in its
// final digit, the second is one byte short, the third has non-hex characters. Each must make the
// load fail and leave the record as it was (WorkMode stays 2).
TEST(AppDataFile, DamagedRecordCountsAsMissing)
{
    TempDir dir;
    const auto ini = dir.path() / "AppData.ini";
    for (const char* value : {"000700000100000000000811223344556677880075",   // wrong sum
                              "0007000001000000000008112233445566778874",     // too short
                              "00070000010000000000081122334455667788ZZ74"}) {  // not hex
        {
            // trunc so that each round starts from a file holding only the value under test.
            std::ofstream out(ini, std::ios::binary | std::ios::trunc);
            out << "[MainInfo]\r\nAppData=" << value << "\r\n";
        }
        tAppData rec;
        rec.WorkMode = 2;
        EXPECT_FALSE(LoadAppData(ini.string(), rec)) << value;
        EXPECT_EQ(rec.WorkMode, 2) << value;
    }
}

// Planted out-of-range rate, resistor and length show on the form as 7, 0 and "8". The identifier
// shows as eight uppercase hex digits with leading zeros. The data text gives each byte as two
// digits followed by a blank, trailing blank included.
TEST(AppDataForm, StoredRecordShowsClampedValues)
{
    auto bytes = EncodeAppData(tAppData{});
    bytes[1] = 20;  // rate
    bytes[2] = 11;  // resistor
    bytes[10] = 12; // length
    bytes[4] = 0xAB;
    const tFendrakForm form = FormFromAppData(DecodeAppData(bytes));
    EXPECT_EQ(form.BaudIndex, 7);
    EXPECT_EQ(form.ResIndex, 0);
    EXPECT_EQ(form.DlcText, "8");
    EXPECT_EQ(form.IdText, "000000AB");
    EXPECT_EQ(form.DataText, "11 22 33 44 55 66 77 88 ");
}

// The second argument is the last good length. A length text that parses ("5") is stored as it is;
// one that does not ("88") makes the record take the passed value, here 6.
TEST(AppDataForm, FormIsStoredWithTheLastGoodLengthWhenTheFieldIsOutOfRange)
{
    tFendrakForm form;
    form.WorkMode = 2;
    form.TypeIndex = 1;
    form.FormatIndex = 1;
    form.IdText = "1FFFFFFF";
    form.DataText = "AA BB CC DD EE FF 00 11";
    form.DlcText = "5";
    tAppData rec = AppDataFromForm(form, 8);
    EXPECT_EQ(rec.WorkMode, 2);
    EXPECT_EQ(rec.Type, 1);
    EXPECT_EQ(rec.Format, 1);
    EXPECT_EQ(rec.ID, 0x1FFFFFFFu);
    EXPECT_EQ(rec.DLC, 5);
    EXPECT_EQ(rec.Data, (std::array<uint8_t, 8>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11}));

    form.DlcText = "88";
    EXPECT_EQ(AppDataFromForm(form, 6).DLC, 6);
}

// ---- send fields -------------------------------------------------------------

TEST(SendFields, IdentifierText)
{
    // Hex text parses in either letter case, up to the full 32-bit range; empty text and text with
    // no hex digit both give 0.
    EXPECT_EQ(ParseIdText("00000001"), 1u);
    EXPECT_EQ(ParseIdText("FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseIdText("1a2b3c4d"), 0x1A2B3C4Du);
    EXPECT_EQ(ParseIdText(""), 0u);
    EXPECT_EQ(ParseIdText("zz"), 0u);
}

// Only whole decimal values 0 to 8 give a value. Leading zeros and surrounding blanks are accepted
// ("08", " 3 "). Signs, letters, values above 8 and the nine-character "000000008" all give no
// value.
TEST(SendFields, LengthTextHasAValueOnlyFromZeroToEight)
{
    struct {
        const char* text;
        int expected;  // -1: no value
    } cases[] = {{"0", 0}, {"8", 8}, {"08", 8}, {" 3 ", 3}, {"9", -1}, {"88", -1}, {"", -1},
                 {"-1", -1}, {"a", -1}, {"1a", -1}, {"256", -1}, {"000000008", -1}};
    for (const auto& c : cases) {
        const auto v = ParseDlcText(c.text);
        if (c.expected < 0)
            EXPECT_FALSE(v.has_value()) << c.text;
        else
            EXPECT_EQ(v.value_or(99), c.expected) << c.text;
    }
}

// Bytes come from the hex digits taken two at a time, whatever the blanks between them. Bytes past
// the count, pairs missing from the text, and pairs with no hex digit are 0. A count above 8 acts
// as 8.
TEST(SendFields, DataBytesComeFromTheDigitsWhateverTheBlanks)
{
    using Bytes = std::array<uint8_t, 8>;
    const Bytes all{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    struct {
        const char* text;
        int count;
        Bytes expected;
    } cases[] = {
        {"11 22 33 44 55 66 77 88", 8, all},
        {"11 22 33 44 55 66 77 88 ", 8, all},
        {"1122 33 44 55 66 77 88", 8, all},      // Delete on the first blank
        {"1122334455667788", 8, all},            // pasted without blanks
        {"11 22 33 44 55 66 77 88", 3, {0x11, 0x22, 0x33}},  // beyond the length: 0
        {"11 22 33 44 55 66 77 88", 0, {}},
        {"11 22", 8, {0x11, 0x22}},              // missing pairs: 0
        {"zz 22", 2, {0x00, 0x22}},              // no hex digit: 0
        {"ab CD", 2, {0xAB, 0xCD}},
        {"11 22 33 44 55 66 77 88", 12, all},    // never more than 8
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDataText(c.text, c.count), c.expected) << c.text << " / " << c.count;
}

// The loader texts use uppercase digits: the identifier is padded to eight digits, and each data
// byte gets two digits plus a blank, so the data text ends in a blank.
TEST(SendFields, LoaderTexts)
{
    EXPECT_EQ(IdTextOf(0x1F), "0000001F");
    EXPECT_EQ(DataTextOf({0xAB, 0, 1, 2, 3, 4, 5, 0xFF}), "AB 00 01 02 03 04 05 FF ");
}

// Type 1 keeps 29 identifier bits and sets IDE to 4; type 0 keeps 11 bits, so 0xFFF becomes 0x7FF.
// Format 1 sets RTR to 2. A length above 8 is capped, so 12 gives 8.
TEST(FrameBuilder, FlagsMasksAndLength)
{
    const std::array<uint8_t, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
    struct {
        uint32_t id;
        int type, format;
        uint8_t dlc;
        uint32_t wantId;
        uint8_t wantIde, wantRtr, wantDlc;
    } cases[] = {
        {0xFFFFFFFF, 1, 1, 0, 0x1FFFFFFF, 4, 2, 0},
        {0x00000FFF, 0, 0, 8, 0x7FF, 0, 0, 8},
        {0x123, 0, 1, 2, 0x123, 0, 2, 2},
        {0x12345678, 1, 0, 8, 0x12345678, 4, 0, 8},
        {0x1, 0, 0, 12, 0x1, 0, 0, 8},
    };
    for (const auto& c : cases) {
        const tCanMsg m = BuildFrame(c.id, c.type, c.format, c.dlc, data);
        EXPECT_EQ(m.ID, c.wantId);
        EXPECT_EQ(m.IDE, c.wantIde);
        EXPECT_EQ(m.RTR, c.wantRtr);
        EXPECT_EQ(m.DLC, c.wantDlc);
        // Only the first DLC data bytes are copied; every byte after them must be 0, including for
        // a length-0 remote frame.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(m.Data[i], i < c.wantDlc ? data[static_cast<std::size_t>(i)] : 0) << "byte " << i;
    }
}

// ---- edit rules --------------------------------------------------------------

namespace {

// Widens each byte through unsigned char so that characters above 0x7F are not sign-extended. This
// gives correct UTF-32 only for single-byte text such as the ASCII strings used here.
std::u32string U(const char* s)
{
    std::u32string out;
    for (; *s; ++s)
        out.push_back(static_cast<unsigned char>(*s));
    return out;
}

// An edit control: the rule decides on the key, the control's default
// processing inserts or deletes, then the change rule runs.
struct Field {
    // The control's current content and its selection offsets; start equal to end is a bare caret.
    std::u32string text;
    tEditSelection sel;

    using CharRule = tCharDecision (*)(char32_t, tEditSelection);
    using ChangeRule = std::optional<tEditRewrite> (*)(std::u32string_view, long);

    // The char rule first decides on the key and may move the selection, for example past a blank.
    // A refused key changes nothing. An accepted key is applied as the control's default
    // processing would apply it, the caret collapses after the edit, and the change rule runs only
    // when the text really changed.
    void Type(char32_t ch, CharRule onChar, ChangeRule onChange)
    {
        const tCharDecision d = onChar(ch, sel);
        if (!d.pass)
            return;
        sel = d.selection;
        const std::u32string before = text;
        // Both selection ends are clamped to the text length, so a rule returning offsets past the
        // end cannot make erase or replace throw.
        auto start = static_cast<std::size_t>(std::min<long>(sel.start, static_cast<long>(text.size())));
        auto end = static_cast<std::size_t>(std::min<long>(sel.end, static_cast<long>(text.size())));
        // Backspace removes the selection, or the one character before a bare caret; at offset 0
        // with no selection it does nothing.
        if (ch == kKeyBackspace) {
            if (start != end) {
                text.erase(start, end - start);
            } else if (start > 0) {
                text.erase(start - 1, 1);
                --start;
            }
        } else {
            // Any other accepted key replaces the selection with the one character, so on an empty
            // selection it is an insertion.
            text.replace(start, end - start, 1, ch);
            ++start;
        }
        sel = {static_cast<long>(start), static_cast<long>(start)};
        // Unchanged text sends no change notice, just as an edit control sends none.
        if (onChange && text != before)
            Change(onChange);
    }

    // The rule returns nothing to leave the text alone, or new text plus a caret, which becomes a
    // bare caret.
    void Change(ChangeRule onChange)
    {
        if (auto r = onChange(text, sel.start)) {
            text = r->text;
            sel = {r->caret, r->caret};
        }
    }
};

// Starting text, selection start and end, key, then the expected text and caret start after
// Field::Type.
struct KeyCase {
    const char* text;
    long start, end;
    char32_t key;
    const char* want;
    long caret;
};

}  // namespace

// Typing a digit inserts it and the change rule re-pairs the digits, pushing the last one off.
// Backspace removes a digit and the layout gains a 0 at the end. Example: caret 2 with F moves
// past the blank to 3, F lands at 3 and the caret ends at 4. Backspace at 3 removes the digit
// before the blank, giving caret 1. Non-hex keys and blanks are refused, and at offset 23 only
// Backspace passes.
TEST(DataEditRules, TypedKeys)
{
    const char* full = "11 22 33 44 55 66 77 88";
    const KeyCase cases[] = {
        {full, 0, 0, U'A', "A1 12 23 34 45 56 67 78", 1},
        {full, 0, 0, U'a', "a1 12 23 34 45 56 67 78", 1},  // case kept
        {full, 2, 2, U'F', "11 F2 23 34 45 56 67 78", 4},  // jumps the blank
        {full, 3, 3, kKeyBackspace, "12 23 34 45 56 67 78 80", 1},
        {full, 4, 4, kKeyBackspace, "11 23 34 45 56 67 78 80", 3},
        {full, 0, 0, kKeyBackspace, full, 0},
        {full, 0, 0, U'g', full, 0},
        {full, 0, 0, U' ', full, 0},
        {full, 0, 0, U'中', full, 0},
        {full, 23, 23, U'1', full, 23},                      // at the end only Backspace
        {full, 23, 23, kKeyBackspace, "11 22 33 44 55 66 77 80", 22},
        {full, 1, 4, U'A', "1A 23 34 45 56 67 78 80", 2},    // over a selection with a blank
        {full, 0, 23, kKeyBackspace, "00 00 00 00 00 00 00 00", 0},
        {"11 22 33 44 55 66 77 88 ", 24, 24, U'1', "11 22 33 44 55 66 77 88 ", 24},
        {"11 22 33 44 55 66 77 88 ", 24, 24, kKeyBackspace, full, 23},
    };
    for (const auto& c : cases) {
        Field f{U(c.text), {c.start, c.end}};
        f.Type(c.key, DataEditChar, DataEditChanged);
        EXPECT_EQ(f.text, U(c.want)) << c.text << " [" << c.start << "," << c.end << "] key " << static_cast<int>(c.key);
        EXPECT_EQ(f.sel.start, c.caret) << c.text << " key " << static_cast<int>(c.key);
    }
}

// A laid-out text, with or without the loader's trailing blank, is left alone. Any other text is
// rebuilt as eight blank-separated pairs from its digits: no digits gives all zeros, extra pairs
// are dropped, and an odd digit count pads the last pair with 0. The caret is kept but capped at
// 23.
TEST(DataEditRules, TextsThatBreakTheLayoutAreLaidOutAgain)
{
    struct {
        const char* text;
        long caret;
        const char* want;  // nullptr: left as it is
    } cases[] = {
        {"11 22 33 44 55 66 77 88", 5, nullptr},
        {"11 22 33 44 55 66 77 88 ", 24, nullptr},           // the loader's text
        {"", 0, "00 00 00 00 00 00 00 00"},                   // cut everything
        {"1122 33 44 55 66 77 88", 2, "11 22 33 44 55 66 77 88"},  // Delete on a blank
        {"1122334455667788", 16, "11 22 33 44 55 66 77 88"},  // pasted without blanks
        {"11 22 33 44 55 66 77 88 99 AA", 29, "11 22 33 44 55 66 77 88"},
        {"1 1 22 33 44 55 66 77 8", 3, "11 22 33 44 55 66 77 80"},
    };
    for (const auto& c : cases) {
        const auto r = DataEditChanged(U(c.text), c.caret);
        if (!c.want) {
            EXPECT_FALSE(r.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.text;
        EXPECT_EQ(r->text, U(c.want)) << c.text;
        EXPECT_EQ(r->caret, std::min<long>(c.caret, 23)) << c.text;
    }
}

// Deletes a blank, then types over a selection. Afterwards the text must be laid out, and the
// parsed bytes must equal the pairs read at offsets 0, 3, …, 21.
TEST(DataEditRules, ShownAndSentBytesAgreeAfterEveryEdit)
{
    // Whatever the keys did, the bytes read from the field are the pairs it shows.
    Field f{U("11 22 33 44 55 66 77 88"), {2, 2}};
    // The blank is erased directly because Delete sends no character to the char rule; Change then
    // plays the control's change notice.
    f.text.erase(2, 1);  // Delete on the blank: no key rule runs for Delete
    f.Change(DataEditChanged);
    f.sel = {1, 7};
    f.Type(U'C', DataEditChar, DataEditChanged);
    // Copying char by char is enough here, since the rules leave only ASCII digits and blanks.
    std::string narrow(f.text.begin(), f.text.end());
    ASSERT_TRUE(IsDataTextLaidOut(f.text)) << narrow;
    std::array<uint8_t, 8> shown{};
    for (std::size_t i = 0; i < 8; ++i)
        shown[i] = static_cast<uint8_t>(std::stoul(narrow.substr(i * 3, 2), nullptr, 16));
    EXPECT_EQ(ParseDataText(narrow, 8), shown) << narrow;
}

// The identifier stays eight hex digits long. A typed digit is inserted and the text is cut back
// to eight ("7" at 0 gives "70000000"), and a key at offset 8 is dropped. Backspace removes a
// digit and pads with 0 at the end. Non-hex keys are refused, and a full selection replaced by "A"
// becomes "A0000000".
TEST(IdEditRules, TypedKeysAndPastes)
{
    const KeyCase cases[] = {
        {"00000001", 0, 0, U'7', "70000000", 1},
        {"00000001", 8, 8, U'7', "00000001", 8},   // past the end: dropped
        {"00000001", 7, 7, U'f', "0000000f", 8},
        {"00000001", 8, 8, kKeyBackspace, "00000000", 7},
        {"12345678", 3, 3, kKeyBackspace, "12456780", 2},
        {"00000001", 0, 0, U'x', "00000001", 0},
        {"00000001", 0, 0, U'-', "00000001", 0},
        {"00000001", 0, 8, U'A', "A0000000", 1},
    };
    for (const auto& c : cases) {
        Field f{U(c.text), {c.start, c.end}};
        f.Type(c.key, IdEditChar, IdEditChanged);
        EXPECT_EQ(f.text, U(c.want)) << c.text << " key " << static_cast<int>(c.key);
        EXPECT_EQ(f.sel.start, c.caret) << c.text << " key " << static_cast<int>(c.key);
    }

    // The change rule leaves eight digits alone, pads shorter text with zeros keeping the caret,
    // and cuts longer text to eight with the caret capped at 8.
    EXPECT_FALSE(IdEditChanged(U("ABCDEF01"), 3).has_value());
    EXPECT_EQ(IdEditChanged(U("123"), 3), (tEditRewrite{U("12300000"), 3}));
    EXPECT_EQ(IdEditChanged(U("123456789"), 9), (tEditRewrite{U("12345678"), 8}));
}

// Only the ASCII digits 0 to 8 and Backspace pass; 9, letters, a sign, a blank and the full-width
// eight are refused.
TEST(DlcEditRules, OnlyZeroToEightAndBackspace)
{
    for (char32_t ch : {U'0', U'5', U'8', kKeyBackspace})
        EXPECT_TRUE(DlcEditChar(ch, {0, 0}).pass) << static_cast<int>(ch);
    for (char32_t ch : {U'9', U'a', U'-', U' ', U'８'})
        EXPECT_FALSE(DlcEditChar(ch, {0, 0}).pass) << static_cast<int>(ch);
}
