// The settings-record store and the field codec.
#include "settingsstore.h"
#include "../filetargets.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Makes a unique directory under the system temp path with mkdtemp, and removes it with all its
// contents on destruction.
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

// Returns the whole file as raw bytes; a file that cannot be opened yields an empty string.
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
    // Six little-endian 32-bit words followed by 16 zero bytes fill exactly 24 + 16 = 40 bytes.
    std::array<uint8_t, 40> r{};
    ByteWriter w(r);
    w.U32(1).U32(0).U32(1).U32(0).U32(7).U32(100).Zero(16);
    return r;
}

// The stored value is the 40 bytes as 80 hex digits plus one checksum byte, the byte sum modulo
// 256: 1 + 1 + 7 + 100 = 109 = 0x6D.
const char* kGoldenValue = "010000000000000001000000000000000700000064000000000000000000000000000000000000006D";

}  // namespace

TEST(ProfileRecord, GoldenVectorWrittenAsNewFileAndReadBack)
{
    TempDir dir;
    const std::string ini = dir.File("CANInfo.ini");
    const auto rec = GoldenRecord();
    ASSERT_TRUE(WriteProfileRecord(ini, "MainOpInfo", "CanOpInfo", rec));
    // Writing to a file that does not exist creates it holding just the section header and the
    // key, each line ending in CRLF.
    EXPECT_EQ(ReadAll(ini), std::string("[MainOpInfo]\r\nCanOpInfo=") + kGoldenValue + "\r\n");

    std::array<uint8_t, 40> back{};
    // Filling with 0xEE first means the comparison proves the read overwrote every byte.
    back.fill(0xEE);
    ASSERT_TRUE(ReadProfileRecord(ini, "MainOpInfo", "CanOpInfo", back));
    EXPECT_EQ(back, rec);
}

TEST(ProfileRecord, ReadAcceptsOrRefusesTheStoredText)
{
    // The reader tolerates case differences, blanks around names and values, bare LF ends, a
    // missing final newline and other lines before the key. It refuses a value whose byte count,
    // digits or sum are off, and it searches only the first section of a name, so a key that
    // exists only in a later duplicate is not found.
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
        // Prefilling with 0x55 shows that a refused read leaves the output untouched and an
        // accepted one writes all three bytes.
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
    // A missing file reads as no record and leaves the output as it was.
    EXPECT_FALSE(ReadProfileRecord(dir.File("none.ini"), "S", "K", out));
    EXPECT_EQ(out, (std::array<uint8_t, 2>{7, 7}));
}

TEST(ProfileRecord, WriteKeepsEverythingElseByteForByte)
{
    // Record 01 02 has sum 03, so its value is 010203. An existing key line is replaced by a plain
    // "K=value" CRLF line, whatever its case, blanks or line end were. A missing key goes after
    // the last entry of the first matching section, before any blank lines. A missing section is
    // appended, and a last line without an end first gets a CRLF. All other bytes stay.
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
        // Each written file must read back to the same record.
        EXPECT_TRUE(ReadProfileRecord(ini, "S", "K", back)) << c.name;
        EXPECT_EQ(back, rec) << c.name;
    }
}

TEST(ProfileRecord, SeveralRecordsInOneFileStayIndependent)
{
    TempDir dir;
    const std::string ini = dir.File("CANInfo.ini");
    const std::array<uint8_t, 4> a{1, 2, 3, 4};
    // Holds 9 followed by 19 zero bytes; it must survive a later rewrite of the other record.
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
    // The stored value holds 4 bytes plus the sum, so a 5-byte reader finds the length wrong and
    // gets no record.
    EXPECT_FALSE(ReadProfileRecord(ini, "MainOpInfo", "CanOpInfo", wrongSize));
}

TEST(ProfileRecord, WriteIntoMissingFolderFailsAndCreatesNothing)
{
    TempDir dir;
    // The file lies in a folder that does not exist. The write fails, the folder is not created
    // and the directory stays empty, so no temporary is left either.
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
    // The second write adds another key to the same file; afterwards only t.ini may remain in the
    // folder.
    ASSERT_TRUE(WriteProfileRecord(ini, "S", "K2", rec));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"t.ini"});
}

TEST(ProfileRecord, WriteOverADirectoryFailsWithoutHarm)
{
    TempDir dir;
    // A directory sits at the file's path; the write fails and the directory remains.
    fs::create_directory(dir.File("t.ini"));
    const std::array<uint8_t, 2> rec{1, 2};
    EXPECT_FALSE(WriteProfileRecord(dir.File("t.ini"), "S", "K", rec));
    EXPECT_TRUE(fs::is_directory(dir.File("t.ini")));
}

TEST(ProfileRecord, APathThatIsNoFileIsRefusedAtOnceWithoutHarm)
{
    using namespace filetargets;
    TempDir dir;
    // MakeOddTargets gives paths that are not regular files, and BoundedRuns, handed the FIFOs
    // among them, runs each call and reports false if it did not end. For each target the read
    // fails without touching the output, the write fails, ReadFileLimited reports Unreadable,
    // KeepFileAside returns an empty string, and the object at the path keeps its kind.
    const std::vector<OddTarget> targets = MakeOddTargets(dir.Path(), "t.ini");
    BoundedRuns runs(FifosOf(targets));
    for (const OddTarget& t : targets) {
        SCOPED_TRACE(t.what);
        const std::string kind = KindOf(t.path);
        std::array<uint8_t, 2> out{7, 7};
        const std::array<uint8_t, 2> rec{1, 2};
        bool read = true, written = true;
        FileRead whole = FileRead::Ok;
        std::string content;
        EXPECT_TRUE(runs.Run([&] { read = ReadProfileRecord(t.path, "S", "K", out); })) << "the read did not end";
        EXPECT_TRUE(runs.Run([&] { written = WriteProfileRecord(t.path, "S", "K", rec); })) << "the write did not end";
        EXPECT_TRUE(runs.Run([&] { whole = ReadFileLimited(t.path, 1024, content); })) << "the read did not end";
        EXPECT_FALSE(read);
        EXPECT_EQ(out, (std::array<uint8_t, 2>{7, 7}));
        EXPECT_FALSE(written);
        EXPECT_EQ(whole, FileRead::Unreadable);
        EXPECT_EQ(KeepFileAside(t.path), "");
        EXPECT_EQ(KindOf(t.path), kind);
    }
    EXPECT_TRUE(filetargets::NoHiddenFiles(dir.Path()));
}

TEST(ProfileRecord, NamesThatCannotBeReadBackAreRefused)
{
    TempDir dir;
    const std::array<uint8_t, 1> rec{1};
    // These keys are empty, contain '=' or a line break, or start with a blank; these sections are
    // empty or contain ']' or a line break. The reader could not find such names again, so the
    // write refuses them before creating any file.
    for (const char* key : {"", "a=b", "a\nb", " K"})
        EXPECT_FALSE(WriteProfileRecord(dir.File("t.ini"), "S", key, rec)) << key;
    for (const char* section : {"", "a]b", "a\r\nb"})
        EXPECT_FALSE(WriteProfileRecord(dir.File("t.ini"), section, "K", rec)) << section;
    EXPECT_FALSE(fs::exists(dir.File("t.ini")));
}

namespace {

// A record that should stay readable elsewhere in the file after the write under test.
struct StoredRecord {
    const char* section;
    const char* key;
    std::array<uint8_t, 3> bytes;
};

// The lines of a file without their ends, the lines starting with `drop` left out.
std::vector<std::string> LinesOf(const std::string& file, const std::string& drop)
{
    // Splits at '\n' and strips trailing CRs, so LF, CRLF and a final bare CR compare alike:
    // "a\r\nb\r" gives {"a", "b"}. A trailing newline adds no empty last line, and rfind(drop, 0)
    // == 0 is a starts-with test.
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < file.size()) {
        std::size_t nl = file.find('\n', pos);
        if (nl == std::string::npos) nl = file.size();
        std::string line = file.substr(pos, nl - pos);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(drop, 0) != 0) lines.push_back(line);
        pos = nl + 1;
    }
    return lines;
}

}  // namespace

// Every shape a settings file may have on disk, with the record's key there,
// only its section there, or neither: the write stores the record, every
// other record and line stays as it was (only a missing end of the line
// before the new one is added), and writing the same record again changes
// no byte.
TEST(ProfileRecord, WriteInEveryFileShapeKeepsEverythingElse)
{
    // Records a, b and c fill the other entries; old is the value K holds before the write, and
    // rec is what is written (sum 0x6B).
    const std::array<uint8_t, 3> a{0x11, 0x22, 0x33}, b{0x44, 0x55, 0x66}, c{0x77, 0x88, 0x99};
    const std::array<uint8_t, 3> old{1, 1, 1}, rec{0xA0, 0x0B, 0xC0};
    auto entry = [](const char* key, const std::array<uint8_t, 3>& r) {
        return std::string(key) + "=" + EncodeProfileRecordValue(r);
    };
    struct Shape {
        const char* name;
        const char* eol;   // between lines
        const char* last;  // after the last line
        bool nulLine;      // a line with a NUL byte before the last line
        bool duplicate;    // a second [A] with another X at the end, which no reader sees
    };
    const Shape shapes[] = {
        {"LF", "\n", "\n", false, false},
        {"CRLF", "\r\n", "\r\n", false, false},
        {"no final line end", "\r\n", "", false, false},
        {"final bare CR", "\r\n", "\r", false, false},
        {"NUL in a line", "\n", "\n", true, false},
        {"duplicate section", "\r\n", "\r\n", false, true},
    };
    // Three cases: the key K is already in S, only the section S exists, or neither exists.
    enum Where { KeyThere, SectionThere, Neither };
    const char* whereNames[] = {"key present", "section present", "neither"};

    TempDir dir;
    const std::string ini = dir.File("CANInfo.ini");
    for (const Shape& shape : shapes) {
        for (Where where : {KeyThere, SectionThere, Neither}) {
            SCOPED_TRACE(std::string(shape.name) + ", " + whereNames[where]);
            // The base file is a comment line and sections A and B with one record each. S with
            // record Z is added unless neither is wanted, and the old K line comes last when the
            // key is there.
            std::vector<std::string> lines = {"; settings", "[A]", entry("X", a), "[B]", entry("Y", b)};
            std::vector<StoredRecord> others = {{"A", "X", a}, {"B", "Y", b}};
            if (where != Neither) {
                lines.insert(lines.end(), {"[S]", entry("Z", c)});
                others.push_back({"S", "Z", c});
            }
            if (where == KeyThere) lines.push_back(entry("K", old));
            // The explicit length 16 keeps the NUL byte, which constructing from a C string would
            // cut off; the line is inserted before the last line.
            if (shape.nulLine) lines.insert(lines.end() - 1, std::string("; a NUL \0 inside", 16));
            // "[a]" matches A regardless of case, so this is a second A section. Its X holds c,
            // but the first A still counts, which is why others expects a for A/X.
            if (shape.duplicate) lines.insert(lines.end(), {"[a]", entry("X", c)});
            std::string before;
            // Lines are joined with eol between them and last after the final one, so the "final
            // bare CR" file ends in a lone "\r".
            for (std::size_t i = 0; i < lines.size(); ++i) before += lines[i] + (i + 1 < lines.size() ? shape.eol : shape.last);
            WriteFileBytes(ini, before);

            ASSERT_TRUE(WriteProfileRecord(ini, "S", "K", rec));
            const std::string after = ReadAll(ini);
            std::array<uint8_t, 3> back{};
            EXPECT_TRUE(ReadProfileRecord(ini, "S", "K", back));
            EXPECT_EQ(back, rec);
            for (const StoredRecord& r : others) {
                std::array<uint8_t, 3> got{};
                EXPECT_TRUE(ReadProfileRecord(ini, r.section, r.key, got)) << r.section << "/" << r.key;
                EXPECT_EQ(got, r.bytes) << r.section << "/" << r.key;
            }
            // Line by line the file is the old one with the new record.
            std::vector<std::string> expected = LinesOf(before, "K=");
            const std::vector<std::string> got = LinesOf(after, "K=");
            if (where == Neither) expected.push_back("[S]");
            EXPECT_EQ(got, expected);
            // The new line must end in CRLF. No "\r\r" may appear, which would mean a CRLF was
            // added after a final bare CR that already ended the line.
            EXPECT_NE(after.find(entry("K", rec) + "\r\n"), std::string::npos);
            EXPECT_EQ(after.find("\r\r"), std::string::npos);

            // Writing the same record again must change no byte.
            ASSERT_TRUE(WriteProfileRecord(ini, "S", "K", rec));
            EXPECT_EQ(ReadAll(ini), after) << "a second identical write changed the file";
        }
    }
}

TEST(ProfileRecord, FileAboveOneMebibyteReadsAsNoRecordAndIsNeverRewritten)
{
    TempDir dir;
    const std::string ini = dir.File("CANInfo.ini");
    const std::array<uint8_t, 2> rec{1, 2};
    // With rec 01 02 the tail is "[S]\r\nK=010203\r\n", 15 bytes; newlines pad the file ahead of
    // it up to the exact size.
    const std::string tail = "[S]\r\nK=" + EncodeProfileRecordValue(rec) + "\r\n";
    struct Case {
        std::size_t size;
        bool readable;
    };
    // Exactly 1 MiB (1048576 bytes) is still read and rewritten. One byte more, or 3 MiB, reads as
    // no record, and the write then fails and leaves the file as it was.
    for (const Case c : {Case{1u << 20, true}, Case{(1u << 20) + 1, false}, Case{3u << 20, false}}) {
        SCOPED_TRACE(c.size);
        const std::string content = std::string(c.size - tail.size(), '\n') + tail;
        WriteFileBytes(ini, content);
        std::array<uint8_t, 2> out{9, 9};
        EXPECT_EQ(ReadProfileRecord(ini, "S", "K", out), c.readable);
        EXPECT_EQ(out, c.readable ? rec : (std::array<uint8_t, 2>{9, 9}));
        const std::array<uint8_t, 2> other{3, 4};
        EXPECT_EQ(WriteProfileRecord(ini, "S", "K", other), c.readable);
        if (!c.readable) {
            EXPECT_EQ(ReadAll(ini), content) << "a file too large to read was rewritten";
        }
    }
}

TEST(ProfileRecord, TemporaryFilesOfKilledWritesAreRemovedByTheNextWrite)
{
    TempDir dir;
    const std::string ini = dir.File("CANInfo.ini");
    const std::array<uint8_t, 2> keep{7, 7};
    // A record in another section that must survive the killed writers.
    ASSERT_TRUE(WriteProfileRecord(ini, "Other", "Keep", keep));
    auto names = [&] {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir.Path())) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    };
    // Writers killed at any moment: some leave a temporary file.
    for (int i = 0; i < 40; ++i) {
        // Each child rewrites the record in an endless loop until SIGKILL comes after 200 to 3199
        // µs, since (i * 397) % 3000 runs from 0 to 2999. The kills land at varied points in a
        // write, and some leave a temporary behind.
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (uint8_t n = 0;; ++n) {
                const std::array<uint8_t, 2> r{n, static_cast<uint8_t>(n * 3)};
                WriteProfileRecord(ini, "S", "K", r);
            }
        }
        usleep(static_cast<useconds_t>(200 + (i * 397) % 3000));
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    // A temporary file of a writer that is still running stays.
    const std::string busy = TemporaryName("CANInfo.ini", 4194309, 0, NAME_MAX);
    filetargets::HeldTemporary alive(dir.File(busy), "in progress", dir.File("theirs.ini"));
    // The holder must really hold its temporary, or its surviving the sweep would prove nothing.
    ASSERT_TRUE(alive.Holding());
    // Files of other names are not ours to remove.
    WriteFileBytes(dir.File(".CANInfo.ini.tmpx_1"), "x");
    WriteFileBytes(dir.File(".Other.ini.tmp1_1"), "x");

    const std::array<uint8_t, 2> rec{0x12, 0x34};
    ASSERT_TRUE(WriteProfileRecord(ini, "S", "K", rec));
    // Only the killed writers' temporaries are gone. The held one, the two look-alike names and
    // the settings file remain, listed in sorted order.
    EXPECT_EQ(names(), (std::vector<std::string>{busy, ".CANInfo.ini.tmpx_1", ".Other.ini.tmp1_1", "CANInfo.ini"}));
    std::array<uint8_t, 2> back{};
    EXPECT_TRUE(ReadProfileRecord(ini, "S", "K", back));
    EXPECT_EQ(back, rec);
    EXPECT_TRUE(ReadProfileRecord(ini, "Other", "Keep", back));
    EXPECT_EQ(back, keep);

    // Once the holder is killed, its temporary is abandoned like the others, and the next write
    // sweeps it even though that write leaves the file's bytes unchanged.
    alive.Kill();
    ASSERT_TRUE(WriteProfileRecord(ini, "S", "K", rec));  // unchanged record, the file stays; the temporary goes
    EXPECT_EQ(names(), (std::vector<std::string>{".CANInfo.ini.tmpx_1", ".Other.ini.tmp1_1", "CANInfo.ini"}));
}

TEST(ProfileRecordValue, EncodeAndDecode)
{
    // An empty record encodes as its sum alone, 00.
    EXPECT_EQ(EncodeProfileRecordValue(std::span<const uint8_t>{}), "00");
    const std::array<uint8_t, 3> r{0xFF, 0xFF, 0x03};  // sum wraps to 0x01
    EXPECT_EQ(EncodeProfileRecordValue(r), "FFFF0301");
    std::array<uint8_t, 3> out{};
    // Decoding accepts lower-case hex digits.
    EXPECT_TRUE(DecodeProfileRecordValue("ffff0301", out));
    EXPECT_EQ(out, r);
}

TEST(ByteCodec, FieldsAreLittleEndianAtTheirOffsets)
{
    std::array<uint8_t, 16> buf;
    buf.fill(0xAA);
    ByteWriter w(buf);
    // U8 fills offset 0, U16 offsets 1-2 low byte first, Zero offset 3, and U32 offsets 4-7. I32
    // -2 becomes FE FF FF FF at 8-11, and Seek(14) passes over 12-13, which keep their 0xAA,
    // before the last U16 writes EF BE at 14-15.
    w.U8(0x01).U16(0x0302).Zero(1).U32(0x07060504).I32(-2).Seek(14).U16(0xBEEF);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(buf, (std::array<uint8_t, 16>{0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x06, 0x07, 0xFE, 0xFF, 0xFF,
                                            0xFF, 0xAA, 0xAA, 0xEF, 0xBE}));

    // The reader walks the same offsets and must get every value back.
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
    // The second U32 would need bytes 4-7 of a 5-byte span, so it writes nothing at all, not even
    // into byte 4, and ok() turns false; the bytes past the span stay 0x11.
    w.U32(0xFFFFFFFF).U32(0x22222222);  // the second field does not fit
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(storage, (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11}));

    const std::array<uint8_t, 3> in{1, 2, 3};
    ByteReader r(in);
    EXPECT_EQ(r.U16(), 0x0201);
    // A read that does not fit returns 0 and clears ok().
    EXPECT_EQ(r.U16(), 0);  // would read past the end
    EXPECT_FALSE(r.ok());
    std::array<uint8_t, 2> tail{9, 9};
    ByteReader r2(in);
    r2.Skip(2);
    // Only byte 3 remains, so Bytes copies it and zeroes the rest: tail goes from {9, 9} to {3,
    // 0}, and ok() turns false.
    r2.Bytes(tail);
    EXPECT_EQ(tail, (std::array<uint8_t, 2>{3, 0}));
    EXPECT_FALSE(r2.ok());
}

// ---- Replacing a file through a temporary ------------------------------------------

namespace {

// Sorted names of the folder's entries, so listings compare regardless of directory order.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(folder)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

}  // namespace

TEST(ReplaceFile, ALinkKeepsPointingAtTheReplacedFileAndTheModeIsKept)
{
    using namespace filetargets;
    TempDir dir;
    const std::array<uint8_t, 2> rec{0x12, 0x34};
    struct Writer {
        const char* name;
        std::function<bool(const std::string&)> write;
        std::string expected;
    };
    const Writer writers[] = {
        {"contents.xml", [](const std::string& p) { return ReplaceFileContents(p, "new contents"); },
         "new contents"},
        {"record.ini", [&](const std::string& p) { return WriteProfileRecord(p, "S", "K", rec); },
         "[S]\r\nK=123446\r\n"},
    };
    for (const Writer& w : writers) {
        // Each target case gives the path to write through, the file it leads to, the expected
        // link text and the mode. Starting from "K=00", the record 12 34 is stored as 123446,
        // since 0x12 + 0x34 = 0x46. The write must change the file at the end of the path, leave
        // any link's text as it was and keep the file's mode.
        for (const TargetCase& c : MakeTargets(dir.Path(), w.name, "[S]\r\nK=00\r\n")) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.what);
            ASSERT_TRUE(w.write(c.path));
            EXPECT_EQ(ReadAll(c.file), w.expected);
            EXPECT_EQ(LinkText(c.path), c.linkText);
            EXPECT_EQ(ModeOf(c.file), c.mode);
        }
    }
    EXPECT_TRUE(NoHiddenFiles(dir.Path()));
    EXPECT_TRUE(NoHiddenFiles(dir.File("keep")));

    // A chain of links without end is refused.
    fs::create_symlink("loop-b", dir.File("loop-a"));
    fs::create_symlink("loop-a", dir.File("loop-b"));
    EXPECT_FALSE(ReplaceFileContents(dir.File("loop-a"), "x"));
    EXPECT_EQ(LinkText(dir.File("loop-a")), "loop-b");
}

TEST(ReplaceFile, TheNextWriteIntoAFolderRemovesTemporariesOfWritersThatNoLongerRun)
{
    TempDir dir;
    // A writer that has ended, and an earlier process of this id.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string dead = TemporaryName("trace.csv", ended, 0, NAME_MAX);
    const std::string earlier = TemporaryName("list.sl", getpid(), 4000000000, NAME_MAX);
    for (const std::string& n : {dead, earlier}) WriteFileBytes(dir.File(n), "part");
    // A running writer of another process (one whose id means nothing here)
    // and one of this process.
    const std::string running = TemporaryName("trace.xlsx", 1, 7, NAME_MAX);
    filetargets::HeldTemporary other(dir.File(running), "part", dir.File("trace.xlsx"));
    ASSERT_TRUE(other.Holding());
    // A replacement begun but not yet committed by this process; its temporary must survive the
    // sweep.
    CReplacement busy;
    ASSERT_TRUE(busy.Begin(dir.File("busy.txt")));
    const std::string busyName = fs::path(busy.TemporaryPath()).filename().string();
    // Names that are not temporaries: a user's own files that look like one.
    const std::string notOurs[] = {".trace.csv.tmp" + std::to_string(ended) + "_0", ".notes.tmp99999_1",
                                   ".trace.csv.x-1.pexadrin-tmp", ".5-5.pexadrin-tmp",
                                   "trace.csv.5-5.pexadrin-tmp", ".trace.csv.5-5.pexadrin-tmp~"};
    for (const std::string& n : notOurs) WriteFileBytes(dir.File(n), "x");
    // Only files: a folder and a link of that form stay, and so does the file the link names.
    const std::string folder = TemporaryName("a", ended, 1, NAME_MAX), link = TemporaryName("b", ended, 2, NAME_MAX);
    fs::create_directory(dir.File(folder));
    fs::create_symlink(".notes.tmp99999_1", dir.File(link));

    // This write sweeps the folder: the dead and earlier temporaries go, while the live ones, the
    // look-alike names, the folder and the link stay.
    ASSERT_TRUE(ReplaceFileContents(dir.File("other.ini"), "x"));
    std::vector<std::string> expected{running, busyName, "other.ini", folder, link};
    expected.insert(expected.end(), std::begin(notOurs), std::end(notOurs));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.Path()), expected);

    // Both live writers can still commit after the sweep, so it has not taken their temporaries.
    ASSERT_EQ(write(busy.Fd(), "done", 4), 4);
    ASSERT_TRUE(busy.Commit());
    EXPECT_EQ(ReadAll(dir.File("busy.txt")), "done");
    EXPECT_TRUE(other.Commit());
    EXPECT_EQ(ReadAll(dir.File("trace.xlsx")), "part");
}

// Where flock() is carried out by per-process record locks (NFS), the
// sweep's lock attempt succeeds on a temporary that another thread of this
// process holds: the sweep must pass this process's live temporaries over.
TEST(ReplaceFile, TheSweepNeverTakesATemporaryThisProcessHoldsWhereLocksArePerProcess)
{
    // For the test's lifetime the sweep's lock call always succeeds, and the destructor restores
    // the default by passing nullptr. Only the process's own record of its live temporaries can
    // then keep them from the sweep.
    struct LocksAlwaysGranted {
        LocksAlwaysGranted() { SetSweepLockForTesting([](int, int) { return 0; }); }
        ~LocksAlwaysGranted() { SetSweepLockForTesting(nullptr); }
    } nfs;
    TempDir dir;
    CReplacement recording, save;
    ASSERT_TRUE(recording.Begin(dir.File("trace.csv")));
    // Two replacements of the same target get separate temporaries.
    ASSERT_TRUE(save.Begin(dir.File("trace.csv")));  // its sweep passes the recording's over
    const std::string abandoned = TemporaryName("list.sl", getpid(), 4000000000, NAME_MAX);
    WriteFileBytes(dir.File(abandoned), "part");

    const std::string recordingName = fs::path(recording.TemporaryPath()).filename().string();
    const std::string saveName = fs::path(save.TemporaryPath()).filename().string();

    ASSERT_TRUE(ReplaceFileContents(dir.File("other.ini"), "x"));
    std::vector<std::string> expected{recordingName, saveName, "other.ini"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.Path()), expected) << "only the abandoned temporary goes";

    // save commits first and recording last, so the file ends up holding "recording".
    ASSERT_EQ(write(save.Fd(), "save", 4), 4);
    ASSERT_TRUE(save.Commit());
    ASSERT_EQ(write(recording.Fd(), "recording", 9), 9);
    ASSERT_TRUE(recording.Commit());
    EXPECT_EQ(ReadAll(dir.File("trace.csv")), "recording");
    // Once renamed, a name is no longer kept from the sweep: a file left at it
    // later is abandoned like any other.
    WriteFileBytes(dir.File(recordingName), "left");
    ASSERT_TRUE(ReplaceFileContents(dir.File("other.ini"), "y"));
    // The file left at the renamed temporary's name is swept, leaving only the two real files.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"other.ini", "trace.csv"}));
}

TEST(ReplaceFile, WritersInOneFolderNeverTakeEachOthersTemporaries)
{
    // Every write sweeps the folder while the others make, fill and rename
    // their temporaries.
    TempDir dir;
    // Counts failed writes across all threads.
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // Each thread replaces its own file 200 times, so every write sweeps the folder while the
        // other threads hold temporaries.
        writers.emplace_back([&, t] {
            const std::string path = dir.File("file" + std::to_string(t) + ".ini");
            for (int i = 0; i < 200; ++i)
                if (!ReplaceFileContents(path, std::to_string(i))) ++failed;
        });
    }
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(failed.load(), 0);
    // No write failed, and only the four real files remain.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"file0.ini", "file1.ini", "file2.ini", "file3.ini"}));
}

TEST(ReplaceFile, ANameAsLongAsTheFileSystemAllowsIsReplaced)
{
    TempDir dir;
    const std::array<uint8_t, 2> rec{0x12, 0x34};
    for (const std::string& name : filetargets::LongNames(".ini")) {
        SCOPED_TRACE(name.size());
        const std::string path = dir.File(name);
        ASSERT_TRUE(ReplaceFileContents(path, "old"));
        ASSERT_TRUE(WriteProfileRecord(path, "S", "K", rec));
        // "old" had no line end, so a CRLF is added before the appended section:
        // "old\r\n[S]\r\nK=123446\r\n".
        EXPECT_EQ(ReadAll(path), "old\r\n[S]\r\nK=123446\r\n");
        // Two writes at once get temporaries of their own, within the limit.
        CReplacement first, second;
        ASSERT_TRUE(first.Begin(path));
        ASSERT_TRUE(second.Begin(path));
        EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
        for (const CReplacement* r : {&first, &second})
            EXPECT_LE(fs::path(r->TemporaryPath()).filename().string().size(), 255u);
        // The second replacement commits first and the first one last, so the file ends up holding
        // "1".
        ASSERT_EQ(write(second.Fd(), "2", 1), 1);
        ASSERT_TRUE(second.Commit());
        ASSERT_EQ(write(first.Fd(), "1", 1), 1);
        ASSERT_TRUE(first.Commit());
        EXPECT_EQ(ReadAll(path), "1");
    }
    // One entry per long name remains, so no temporary is left behind.
    EXPECT_EQ(Names(dir.Path()).size(), filetargets::LongNames(".ini").size());
}
