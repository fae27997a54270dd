// The ribbon state record: byte layout against known records, the clamps of
// the reader, and the way through the settings file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "mainopinfo.h"
#include "settingsstore.h"

using namespace morvatel;

namespace {

// Renders the bytes through the profile record encoder, so each known record below is compared as
// text, and a mismatch shows the differing bytes in the failure message.
std::string Hex(std::span<const uint8_t> bytes)
{
    return EncodeProfileRecordValue(bytes);
}

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        // The process id and the test name keep each test's folder apart from other tests and from
        // other runs of this binary.
        path = std::filesystem::temp_directory_path() /
               ("morvatel_opinfo_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run left behind under the same name, so every test starts
        // from an empty folder.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

}  // namespace

TEST(MainOpInfo, DefaultsEncodeToKnownValue)
{
    const auto bytes = EncodeMainOpInfo(tMainOpInfo{});
    EXPECT_EQ(Hex(bytes), "010000000000000001000000000000000700000064000000000000000000000000000000000000006D");
}

TEST(MainOpInfo, SetRecordEncodesToKnownValue)
{
    tMainOpInfo info;
    info.AutoScroll = 0;
    info.Pause = 1;
    info.ShowSent = 0;
    info.WorkMode = 2;
    info.BaudIndex = 0xFFFFFFFFu;  // no rate selected
    info.BaudKbps = 0;
    info.FrameType = 1;
    info.FilterId = 0x123;
    info.FilterOn = 1;
    info.ResIndex = 10;
    const auto bytes = EncodeMainOpInfo(info);
    EXPECT_EQ(Hex(bytes), "00000000010000000000000002000000FFFFFFFF000000000100000023010000010000000A0000002F");
}

TEST(MainOpInfo, DecodeIgnoresReservedBytesAndRoundTrips)
{
    tMainOpInfo info;
    info.AutoScroll = 0;
    info.FilterId = 0xDEADBEEF;
    info.BaudIndex = 12;
    info.BaudKbps = 400;
    info.ResIndex = 5;
    auto bytes = EncodeMainOpInfo(info);
    // These positions are reserved. Writing into them checks that decoding reads only the fields
    // and still gives back the record that was encoded.
    bytes[13] = bytes[14] = bytes[15] = 0xAA;  // reserved
    bytes[25] = bytes[39] = 0x55;
    const auto back = DecodeMainOpInfo(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, info);
}

TEST(MainOpInfo, DecodeRefusesWrongLength)
{
    const auto bytes = EncodeMainOpInfo(tMainOpInfo{});
    // A record one byte short must be refused outright, not decoded from the bytes that are there.
    EXPECT_FALSE(DecodeMainOpInfo(std::span<const uint8_t>(bytes).first(39)).has_value());
}

TEST(MainOpInfo, ClampsBringStoredValuesIntoRange)
{
    struct Case {
        const char* what;
        tMainOpInfo stored;
        tMainOpInfo expected;
    };
    // Starts from a default record and applies one setter, so each case differs from the defaults
    // only in the fields it names.
    auto with = [](auto set) {
        tMainOpInfo i;
        set(i);
        return i;
    };
    const Case cases[] = {
        {"autoscroll 7 -> on", with([](auto& i) { i.AutoScroll = 7; }), with([](auto& i) { i.AutoScroll = 1; })},
        {"autoscroll 0 stays", with([](auto& i) { i.AutoScroll = 0; }), with([](auto& i) { i.AutoScroll = 0; })},
        {"pause 7 -> off", with([](auto& i) { i.Pause = 7; }), with([](auto& i) { i.Pause = 0; })},
        {"pause 1 stays", with([](auto& i) { i.Pause = 1; }), with([](auto& i) { i.Pause = 1; })},
        {"showsent max -> on", with([](auto& i) { i.ShowSent = 0xFFFFFFFF; i.AutoScroll = 0; }),
         with([](auto& i) { i.ShowSent = 1; i.AutoScroll = 0; })},
        {"filteron 2 -> off", with([](auto& i) { i.FilterOn = 2; }), with([](auto& i) { i.FilterOn = 0; })},
        {"frametype 5 -> standard", with([](auto& i) { i.FrameType = 5; }), with([](auto& i) { i.FrameType = 0; })},
        {"frametype 1 stays", with([](auto& i) { i.FrameType = 1; }), with([](auto& i) { i.FrameType = 1; })},
        {"resindex 11 -> 0", with([](auto& i) { i.ResIndex = 11; }), with([](auto& i) { i.ResIndex = 0; })},
        {"resindex 0xFF -> 0", with([](auto& i) { i.ResIndex = 0xFF; }), with([](auto& i) { i.ResIndex = 0; })},
        {"resindex 10 stays", with([](auto& i) { i.ResIndex = 10; }), with([](auto& i) { i.ResIndex = 10; })},
        // Mode and rate follow the bit-timing settings, whatever was stored.
        {"mode and rate untouched", with([](auto& i) { i.WorkMode = 0xFF; i.BaudIndex = 0xFFFFFFFF; }),
         with([](auto& i) { i.WorkMode = 0xFF; i.BaudIndex = 0xFFFFFFFF; })},
    };
    for (const Case& c : cases) {
        // The cases are const and the clamp works in place, so each case is clamped on a copy.
        tMainOpInfo v = c.stored;
        ClampMainOpInfo(v);
        EXPECT_EQ(v, c.expected) << c.what;
    }
}

TEST(MainOpInfo, SaveThenLoadThroughTheIniFile)
{
    TempDir dir;
    const std::string ini = (dir.path / "CANInfo.ini").string();
    {
        // Other records in the file survive.
        std::ofstream f(ini, std::ios::binary);
        // Another section is written first, so the test can check that saving adds its own section
        // and keeps this one.
        f << "[ParamData]\r\nCANParamData=00\r\n";
    }
    tMainOpInfo info;
    info.Pause = 1;
    info.FrameType = 1;
    info.FilterId = 0x1ABCDEF0;
    info.ResIndex = 7;
    ASSERT_TRUE(SaveMainOpInfo(ini, info));

    tMainOpInfo back;
    // Set away from the saved value, so the equality below shows that loading wrote every field.
    back.AutoScroll = 0;  // must be overwritten
    ASSERT_TRUE(LoadMainOpInfo(ini, back));
    EXPECT_EQ(back, info);

    std::ifstream f(ini, std::ios::binary);
    std::stringstream all;
    all << f.rdbuf();
    EXPECT_NE(all.str().find("[ParamData]"), std::string::npos);
    // The record is stored as the CanOpInfo key of a MainOpInfo section, with the file's CRLF line
    // ends.
    EXPECT_NE(all.str().find("[MainOpInfo]\r\nCanOpInfo="), std::string::npos);
}

TEST(MainOpInfo, LoadClampsWhatTheFileHolds)
{
    TempDir dir;
    const std::string ini = (dir.path / "CANInfo.ini").string();
    tMainOpInfo stored;
    stored.AutoScroll = 7;
    stored.Pause = 7;
    stored.FrameType = 5;
    stored.ResIndex = 11;
    // Out-of-range values go through the save. The expectations below show they come back clamped,
    // the same way ClampMainOpInfo clamps them.
    ASSERT_TRUE(SaveMainOpInfo(ini, stored));

    tMainOpInfo back;
    ASSERT_TRUE(LoadMainOpInfo(ini, back));
    EXPECT_EQ(back.AutoScroll, 1u);
    EXPECT_EQ(back.Pause, 0u);
    EXPECT_EQ(back.FrameType, 0u);
    EXPECT_EQ(back.ResIndex, 0u);
}

TEST(MainOpInfo, MissingOrDamagedRecordLeavesDefaults)
{
    TempDir dir;
    const std::string ini = (dir.path / "CANInfo.ini").string();
    tMainOpInfo info;
    info.FilterId = 0x55;
    const tMainOpInfo before = info;

    // A failed load returns false and leaves the caller's record exactly as it was. The same holds
    // for the damaged records below.
    EXPECT_FALSE(LoadMainOpInfo(ini, info)) << "no file";
    EXPECT_EQ(info, before);

    {
        std::ofstream f(ini, std::ios::binary);
        // Right length, last byte of the sum wrong.
        f << "[MainOpInfo]\r\nCanOpInfo="
             "010000000000000001000000000000000700000064000000000000000000000000000000000000006E\r\n";
    }
    // Every byte but the last matches the default record's known value, so a changed sum byte
    // alone is enough to make the load fail.
    EXPECT_FALSE(LoadMainOpInfo(ini, info)) << "bad sum";
    EXPECT_EQ(info, before);

    {
        std::ofstream f(ini, std::ios::binary);
        f << "[MainOpInfo]\r\nCanOpInfo=0100000000\r\n";
    }
    // A value far shorter than a record is refused like a bad sum.
    EXPECT_FALSE(LoadMainOpInfo(ini, info)) << "short";
    EXPECT_EQ(info, before);
}

TEST(MainOpInfo, SaveIntoMissingFolderFailsQuietly)
{
    TempDir dir;
    const std::string ini = (dir.path / "NoSuchFolder" / "CANInfo.ini").string();
    EXPECT_FALSE(SaveMainOpInfo(ini, tMainOpInfo{}));
    // Saving must not create missing folders. It reports failure and leaves the folder absent.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "NoSuchFolder"));
}

TEST(MainOpInfo, LeadingDecimalOfRateNames)
{
    EXPECT_EQ(LeadingDecimal("500 Kbps"), 500u);
    // Reading stops at the first non-digit, so "33.3" gives 33. A name with no leading digits, or
    // an empty one, gives 0.
    EXPECT_EQ(LeadingDecimal("33.3 Kbps"), 33u);
    EXPECT_EQ(LeadingDecimal("1000 Kbps"), 1000u);
    EXPECT_EQ(LeadingDecimal(""), 0u);
    EXPECT_EQ(LeadingDecimal("Kbps"), 0u);
}
