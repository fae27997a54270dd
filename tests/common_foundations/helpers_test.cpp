// Hex scan, GBK conversion, application paths and the version text.
#include "apppaths.h"
#include "bustables.h"
#include "gbktext.h"
#include "hexscan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

TEST(ScanHex, ReadsLikeTheEntryFieldsExpect)
{
    struct Case {
        std::string text;
        uint32_t value;
    };
    const std::vector<Case> cases = {
        {"1FFFFFFF", 0x1FFFFFFF},
        {"00000800", 0x800},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"abcDEF", 0xABCDEF},
        {"  \t7F", 0x7F},
        {"12 34", 0x12},
        {"3G", 0x3},
        {"", 0},
        {"   ", 0},
        {"xyz", 0},
        {"-5", 0},
        {"0x1F", 0},
        {"123456789", 0x23456789},  // low 32 bits of a too long number
    };
    for (const auto& c : cases) EXPECT_EQ(ScanHex(c.text), c.value) << '"' << c.text << '"';
}

TEST(ScanHex, StopsAtTheEndOfTheView)
{
    // Only the first two characters belong to the field; a scan reading on
    // would take the following digits as well.
    const char buffer[] = {'1', '2', '3', '4'};
    EXPECT_EQ(ScanHex(std::string_view(buffer, 2)), 0x12u);
    EXPECT_EQ(ScanHex(std::string_view(buffer, 0)), 0u);
}

TEST(GbkText, Utf8ToGbk)
{
    struct Case {
        std::string utf8;
        std::string gbk;
    };
    const std::vector<Case> cases = {
        {"AB", "AB"},
        {"", ""},
        {"Ω", "\xA6\xB8"},
        {"中文", "\xD6\xD0\xCE\xC4"},
        {"标准帧", "\xB1\xEA\xD7\xBC\xD6\xA1"},
        {"a€b", "a\x80" "b"},
        {"x😀y", "x?y"},          // GBK has no emoji: one "?" per character
        {"\xE2\x82", "??"},       // cut-off sequence: one "?" per byte
        {"A\xFF" "B", "A?B"},     // a byte that starts nothing
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk) << c.utf8;
}

TEST(GbkText, GbkToUtf8IsLenient)
{
    struct Case {
        std::string gbk;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"\xD6\xD0\xCE\xC4", "中文"},
        {"\xA6\xB8", "Ω"},
        {"AB", "AB"},
        {"A\xD6", "A?"},             // lead byte cut off at the end
        {"\x81\x20Z", "? Z"},        // a trail byte that is no trail byte
        {"\xFF\xD6\xD0", "?中"},
    };
    for (const auto& c : cases) EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.utf8;
}

TEST(GbkText, EveryTableNameRoundTrips)
{
    std::vector<const char*> names(ResistorNames.begin(), ResistorNames.end());
    names.insert(names.end(), WorkModeNames.begin(), WorkModeNames.end());
    names.insert(names.end(), FrameTypeNames.begin(), FrameTypeNames.end());
    names.insert(names.end(), FrameFormatNames.begin(), FrameFormatNames.end());
    for (const char* n : names) {
        const std::string gbk = Utf8ToGbk(n);
        EXPECT_EQ(gbk.find('?'), std::string::npos) << n;
        EXPECT_EQ(GbkToUtf8(gbk), n);
    }
}

TEST(AppPaths, FolderOfTheExecutable)
{
    struct Case {
        std::string exe;
        std::string dir;
    };
    const std::vector<Case> cases = {
        {"/opt/can/Morvatel", "/opt/can/"},
        {"/a/b/c/app", "/a/b/c/"},
        {"/app", "/"},   // slash at position 0: empty folder part
        {"app", "/"},    // no slash at all
    };
    for (const auto& c : cases) EXPECT_EQ(AppDirFromExePath(c.exe), c.dir) << c.exe;
}

TEST(AppPaths, RealDirectoryIsTheTestBinarysFolder)
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    const std::string exe(buf, static_cast<std::size_t>(n));
    const std::string dir = AppDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(exe.rfind(dir, 0), 0u) << exe << " not under " << dir;
    EXPECT_EQ(exe.find('/', dir.size()), std::string::npos);
    EXPECT_EQ(AppInfoFile("CANInfo.ini"), dir + "AppInfo/CANInfo.ini");
    EXPECT_EQ(DownloadDir(), dir + "Download/");
}

TEST(AppPaths, RootCanBeReplacedForTests)
{
    SetAppDirForTesting("/tmp/fake");
    EXPECT_EQ(AppDir(), "/tmp/fake/");
    EXPECT_EQ(AppInfoDir(), "/tmp/fake/AppInfo/");
    EXPECT_EQ(AppInfoFile("AppData.ini"), "/tmp/fake/AppInfo/AppData.ini");
    EXPECT_EQ(DownloadDir(), "/tmp/fake/Download/");
    SetAppDirForTesting("");
    EXPECT_NE(AppDir(), "/tmp/fake/");
}

TEST(VersionText, AboutBoxFormat)
{
    EXPECT_EQ(VersionText(), "版本 1.01.0");
    EXPECT_EQ(VersionText(1010), "版本 1.01.0");
    EXPECT_EQ(VersionText(2305), "版本 2.30.5");
    EXPECT_EQ(VersionText(7), "版本 0.00.7");
}
