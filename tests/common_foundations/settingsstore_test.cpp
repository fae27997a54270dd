// The settings-record store and the field codec.
#include "settingsstore.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "settingsstore_XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(dir_); }
    std::string File(const std::string& name) const { return (fs::path(dir_) / name).string(); }
    const std::string& Path() const { return dir_; }

private:
    std::string dir_;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The 40-byte record 01 00 00 00, 00 00 00 00, 01 00 00 00, 00 00 00 00,
// 07 00 00 00, 64 00 00 00, then 16 zero bytes.
std::array<uint8_t, 40> GoldenRecord()
{
    std::array<uint8_t, 40> r{};
    ByteWriter w(r);
    w.U32(1).U32(0).U32(1).U32(0).U32(7).U32(100).Zero(16);
    return r;
}

const char* kGoldenValue = "010000000000000001000000000000000700000064000000000000000000000000000000000000006D";

}  // namespace

TEST(ProfileRecord, GoldenVectorWrittenAsNewFileAndReadBack)
{
    TempDir dir;
    const std::string ini = dir.File("CANInfo.ini");
    const auto rec = GoldenRecord();
    ASSERT_TRUE(WriteProfileRecord(ini, "MainOpInfo", "CanOpInfo", rec));
    EXPECT_EQ(ReadAll(ini), std::string("[MainOpInfo]\r\nCanOpInfo=") + kGoldenValue + "\r\n");

    std::array<uint8_t, 40> back{};
    back.fill(0xEE);
    ASSERT_TRUE(ReadProfileRecord(ini, "MainOpInfo", "CanOpInfo", back));
    EXPECT_EQ(back, rec);
}

TEST(ProfileRecord, ReadAcceptsOrRefusesTheStoredText)
{
    struct Case {
        const char* name;
        std::string file;
        bool ok;
    };
    // A 3-byte record 12 AB 00: sum BD.
    const std::vector<Case> cases = {
        {"upper case", "[S]\r\nK=12AB00BD\r\n", true},
        {"lower case", "[S]\nK=12ab00bd\n", true},
        {"blanks around key and value, LF only", "[ S ]\n  k  =  12AB00BD \n", true},
        {"names in other case", "[s]\r\nk=12AB00BD\r\n", true},
        {"no final newline", "[S]\r\nK=12AB00BD", true},
        {"key after other keys and comments", "[S]\r\n;c\r\nA=1\r\nK=12AB00BD\r\n", true},
        {"wrong sum", "[S]\r\nK=12AB00BE\r\n", false},
        {"one byte short", "[S]\r\nK=12ABBD\r\n", false},
        {"one byte too many", "[S]\r\nK=12AB0000BD\r\n", false},
        {"odd digit count", "[S]\r\nK=12AB00BD0\r\n", false},
        {"non-hex character", "[S]\r\nK=12AG00C3\r\n", false},
        {"blank inside", "[S]\r\nK=12 AB00BD\r\n", false},
        {"empty value", "[S]\r\nK=\r\n", false},
        {"key only in another section", "[T]\r\nK=12AB00BD\r\n[S]\r\nX=1\r\n", false},
        {"section missing", "[T]\r\nK=12AB00BD\r\n", false},
        {"key missing", "[S]\r\nKK=12AB00BD\r\n", false},
        {"first of two sections counts", "[S]\r\nK=00\r\n[S]\r\nK=12AB00BD\r\n", false},
        {"empty file", "", false},
    };
    TempDir dir;
    const std::string ini = dir.File("t.ini");
    for (const auto& c : cases) {
        WriteFileBytes(ini, c.file);
        std::array<uint8_t, 3> out{0x55, 0x55, 0x55};
        EXPECT_EQ(ReadProfileRecord(ini, "S", "K", out), c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(out, (std::array<uint8_t, 3>{0x12, 0xAB, 0x00})) << c.name;
        else
            EXPECT_EQ(out, (std::array<uint8_t, 3>{0x55, 0x55, 0x55})) << c.name << ": output touched";
    }
}

TEST(ProfileRecord, ReadOfMissingFileFails)
{
    TempDir dir;
    std::array<uint8_t, 2> out{7, 7};
    EXPECT_FALSE(ReadProfileRecord(dir.File("none.ini"), "S", "K", out));
    EXPECT_EQ(out, (std::array<uint8_t, 2>{7, 7}));
}

TEST(ProfileRecord, WriteKeepsEverythingElseByteForByte)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // Record 01 02: value 010203.
    const std::vector<Case> cases = {
        {"replace in the middle of an LF file",
         "; comment\n[A]\nK=FFFF\n[S]\nX=1\nk = 0000 \nY=2\n\n[B]\nK=9\n",
         "; comment\n[A]\nK=FFFF\n[S]\nX=1\nK=010203\r\nY=2\n\n[B]\nK=9\n"},
        {"add key after the section's last entry",
         "[S]\r\nX=1\r\n\r\n[B]\r\nK=9\r\n",
         "[S]\r\nX=1\r\nK=010203\r\n\r\n[B]\r\nK=9\r\n"},
        {"add key to an empty section at the end without newline",
         "[B]\nK=9\n[s]",
         "[B]\nK=9\n[s]\r\nK=010203\r\n"},
        {"add section after a last line without newline",
         "[B]\nK=9",
         "[B]\nK=9\r\n[S]\r\nK=010203\r\n"},
        {"empty file", "", "[S]\r\nK=010203\r\n"},
        {"key only in a later duplicate section is added to the first",
         "[S]\nX=1\n[S]\nK=00\n",
         "[S]\nX=1\nK=010203\r\n[S]\nK=00\n"},
    };
    TempDir dir;
    const std::string ini = dir.File("t.ini");
    const std::array<uint8_t, 2> rec{1, 2};
    for (const auto& c : cases) {
        WriteFileBytes(ini, c.before);
        ASSERT_TRUE(WriteProfileRecord(ini, "S", "K", rec)) << c.name;
        EXPECT_EQ(ReadAll(ini), c.after) << c.name;
        std::array<uint8_t, 2> back{};
        EXPECT_TRUE(ReadProfileRecord(ini, "S", "K", back)) << c.name;
        EXPECT_EQ(back, rec) << c.name;
    }
}

TEST(ProfileRecord, SeveralRecordsInOneFileStayIndependent)
{
    TempDir dir;
    const std::string ini = dir.File("CANInfo.ini");
    const std::array<uint8_t, 4> a{1, 2, 3, 4};
    const std::array<uint8_t, 20> b{9};
    ASSERT_TRUE(WriteProfileRecord(ini, "MainOpInfo", "CanOpInfo", a));
    ASSERT_TRUE(WriteProfileRecord(ini, "ParamData", "CANParamData", b));
    const std::array<uint8_t, 4> a2{5, 6, 7, 8};
    ASSERT_TRUE(WriteProfileRecord(ini, "MainOpInfo", "CanOpInfo", a2));

    std::array<uint8_t, 4> ra{};
    std::array<uint8_t, 20> rb{};
    EXPECT_TRUE(ReadProfileRecord(ini, "MainOpInfo", "CanOpInfo", ra));
    EXPECT_TRUE(ReadProfileRecord(ini, "ParamData", "CANParamData", rb));
    EXPECT_EQ(ra, a2);
    EXPECT_EQ(rb, b);
    // A reader expecting another size refuses the record.
    std::array<uint8_t, 5> wrongSize{};
    EXPECT_FALSE(ReadProfileRecord(ini, "MainOpInfo", "CanOpInfo", wrongSize));
}

TEST(ProfileRecord, WriteIntoMissingFolderFailsAndCreatesNothing)
{
    TempDir dir;
    const std::string ini = dir.File("AppInfo/CANInfo.ini");
    const std::array<uint8_t, 2> rec{1, 2};
    EXPECT_FALSE(WriteProfileRecord(ini, "S", "K", rec));
    EXPECT_FALSE(fs::exists(dir.File("AppInfo")));
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(ProfileRecord, WriteLeavesNoTemporaryFileBehind)
{
    TempDir dir;
    const std::string ini = dir.File("t.ini");
    const std::array<uint8_t, 2> rec{1, 2};
    ASSERT_TRUE(WriteProfileRecord(ini, "S", "K", rec));
    ASSERT_TRUE(WriteProfileRecord(ini, "S", "K2", rec));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"t.ini"});
}

TEST(ProfileRecord, WriteOverADirectoryFailsWithoutHarm)
{
    TempDir dir;
    fs::create_directory(dir.File("t.ini"));
    const std::array<uint8_t, 2> rec{1, 2};
    EXPECT_FALSE(WriteProfileRecord(dir.File("t.ini"), "S", "K", rec));
    EXPECT_TRUE(fs::is_directory(dir.File("t.ini")));
}

TEST(ProfileRecord, NamesThatCannotBeReadBackAreRefused)
{
    TempDir dir;
    const std::array<uint8_t, 1> rec{1};
    for (const char* key : {"", "a=b", "a\nb", " K"})
        EXPECT_FALSE(WriteProfileRecord(dir.File("t.ini"), "S", key, rec)) << key;
    for (const char* section : {"", "a]b", "a\r\nb"})
        EXPECT_FALSE(WriteProfileRecord(dir.File("t.ini"), section, "K", rec)) << section;
    EXPECT_FALSE(fs::exists(dir.File("t.ini")));
}

TEST(ProfileRecordValue, EncodeAndDecode)
{
    EXPECT_EQ(EncodeProfileRecordValue(std::span<const uint8_t>{}), "00");
    const std::array<uint8_t, 3> r{0xFF, 0xFF, 0x03};  // sum wraps to 0x01
    EXPECT_EQ(EncodeProfileRecordValue(r), "FFFF0301");
    std::array<uint8_t, 3> out{};
    EXPECT_TRUE(DecodeProfileRecordValue("ffff0301", out));
    EXPECT_EQ(out, r);
}

TEST(ByteCodec, FieldsAreLittleEndianAtTheirOffsets)
{
    std::array<uint8_t, 16> buf;
    buf.fill(0xAA);
    ByteWriter w(buf);
    w.U8(0x01).U16(0x0302).Zero(1).U32(0x07060504).I32(-2).Seek(14).U16(0xBEEF);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(buf, (std::array<uint8_t, 16>{0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x06, 0x07, 0xFE, 0xFF, 0xFF,
                                            0xFF, 0xAA, 0xAA, 0xEF, 0xBE}));

    ByteReader r(buf);
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.U16(), 0x0302);
    r.Skip(1);
    EXPECT_EQ(r.U32(), 0x07060504u);
    EXPECT_EQ(r.I32(), -2);
    r.Seek(14);
    EXPECT_EQ(r.U16(), 0xBEEF);
    EXPECT_TRUE(r.ok());
}

TEST(ByteCodec, OverrunIsReportedAndNeverWritesPastTheBuffer)
{
    std::array<uint8_t, 8> storage{};
    storage.fill(0x11);
    std::span<uint8_t> five(storage.data(), 5);
    ByteWriter w(five);
    w.U32(0xFFFFFFFF).U32(0x22222222);  // the second field does not fit
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(storage, (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11}));

    const std::array<uint8_t, 3> in{1, 2, 3};
    ByteReader r(in);
    EXPECT_EQ(r.U16(), 0x0201);
    EXPECT_EQ(r.U16(), 0);  // would read past the end
    EXPECT_FALSE(r.ok());
    std::array<uint8_t, 2> tail{9, 9};
    ByteReader r2(in);
    r2.Skip(2);
    r2.Bytes(tail);
    EXPECT_EQ(tail, (std::array<uint8_t, 2>{3, 0}));
    EXPECT_FALSE(r2.ok());
}
