// The send list's files as files: the exact bytes a good file is written
// with, and what happens to a file that cannot be read whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cansenddatalogic.h"
#include "morvateltexts.h"
#include "sendfakes.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class SendListFileTest : public ::testing::Test {
protected:
    std::string Xml() const { return (dir.Dir() / "AppInfo" / "CANListPlugin.xml").string(); }
    std::string Path(const char* name) const { return (dir.Dir() / name).string(); }
    std::unique_ptr<CCANSendDataLogic> Shown()
    {
        auto l = std::make_unique<CCANSendDataLogic>(out, timer, host, dir.Ini(), Xml(), false);
        l->InitOnShow();
        return l;
    }
    // Two rows: a Chinese name (stored as its GBK bytes) and an empty one.
    void AddTwoRows(CCANSendDataLogic& l)
    {
        host.entry.typeSel = 1;
        host.entry.idText = "1ABCDEF0";
        host.entry.dlcText = "3";
        host.entry.idInc = true;
        host.entry.name = "发送";
        l.OnAddToList();
        host.entry = tTxEntryTexts{};
        host.entry.intervalText = "65535";
        l.OnAddToList();
    }

    TempAppDir dir;
    FakeTimer timer;
    RecordingOut out;
    FakeSendHost host;
};

const std::string kRow0 = "F0DEBC1A030000001122330000000000010000000100000001000000140000000100000000000000";
const std::string kRow1 = "00000000080000001122334455667788000000000100000001000000FFFF00000000000000000000";

TEST_F(SendListFileTest, GoodFilesAreWrittenWithTheSameBytesAsEver)
{
    auto l = Shown();
    AddTwoRows(*l);

    // A new ".sl" file.
    ASSERT_TRUE(l->SaveListFile(Path("new.sl")));
    EXPECT_EQ(ReadFile(Path("new.sl")),
              "<?xml version=\"1.0\" ?>\n"
              "<CANSendList>\n"
              "    <SendListUnit Data=\"" + kRow0 + "\" Name=\"B7A2CBCD\" />\n"
              "    <SendListUnit Data=\"" + kRow1 + "\" Name=\"\" />\n"
              "</CANSendList>\n");

    // An existing one: its other content stays, in the printer's layout.
    WriteFile(Path("old.sl"), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                              "<!-- kept -->\r\n"
                              "<CANSendList><SendListUnit Data=\"00\" Name=\"41\"/><Note  a='1'>text</Note>"
                              "</CANSendList>\n<Other/>\n");
    ASSERT_TRUE(l->SaveListFile(Path("old.sl")));
    EXPECT_EQ(ReadFile(Path("old.sl")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<!-- kept -->\n"
              "<CANSendList>\n"
              "    <Note a=\"1\">text</Note>\n"
              "    <SendListUnit Data=\"" + kRow0 + "\" Name=\"B7A2CBCD\" />\n"
              "    <SendListUnit Data=\"" + kRow1 + "\" Name=\"\" />\n"
              "</CANSendList>\n"
              "<Other />\n");

    // The dialog's own list file.
    host.entry.name = "名";
    l->OnClose();
    EXPECT_EQ(ReadFile(Xml()),
              "<?xml version=\"1.0\" ?>\n"
              "<CANSend>\n"
              "    <SendData Name=\"C3FB\" />\n"
              "    <SendList>\n"
              "        <SendListUnit Data=\"" + kRow0 + "\" Name=\"B7A2CBCD\" />\n"
              "        <SendListUnit Data=\"" + kRow1 + "\" Name=\"\" />\n"
              "    </SendList>\n"
              "</CANSend>\n"
              "<CANRcvTrg>\n"
              "    <TrigList />\n"
              "</CANRcvTrg>\n"
              "<CANRcvTrgSend>\n"
              "    <SendData />\n"
              "    <SendList />\n"
              "</CANRcvTrgSend>\n");
}

}  // namespace
