// The send list's files as files: the exact bytes a good file is written
// with, and what happens to a file that cannot be read whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cansenddatalogic.h"
#include "morvateltexts.h"
#include "sendfakes.h"
#include "testsupport.h"
#include "../filetargets.h"

namespace fs = std::filesystem;

namespace {

// Lists the names of the folder's direct entries. The tests compare listings to show that a failed
// import or save leaves no extra file or copy behind.
std::set<std::string> Listing(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class SendListFileTest : public ::testing::Test {
protected:
    std::string Xml() const { return (dir.Dir() / "AppInfo" / "CANListPlugin.xml").string(); }
    std::string Path(const char* name) const { return (dir.Dir() / name).string(); }
    // Builds a logic in normal mode and shows it once, which loads the list document or creates
    // it.
    std::unique_ptr<CCANSendDataLogic> Shown()
    {
        auto l = std::make_unique<CCANSendDataLogic>(out, timer, host, dir.Ini(), Xml(), false);
        l->InitOnShow();
        return l;
    }
    // Two rows: a Chinese name (stored as its GBK bytes) and an empty one.
    void AddTwoRows(CCANSendDataLogic& l)
    {
        // First row: type 1, DLC 3, id increment on and a Chinese name. Resetting the entry then
        // gives a second row with default fields, an interval of 65535 and an empty name.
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

    // The texts the user is shown.
    static std::string KeptAside(const std::string& path, const std::string& kept)
    {
        // Builds the full message text with the same paths the logic uses, so tests compare whole
        // messages. It names both the unreadable file and the name it was kept under.
        return "无法读取发送列表文件 " + path + "！\n原文件已另存为 " + kept + "。";
    }
    static std::string SaveFailed(const std::string& path) { return "无法保存发送列表文件 " + path + "！"; }
    static std::string ImportFailed(const std::string& path) { return "无法导入发送列表文件 " + path + "！"; }

    TempAppDir dir;
    FakeTimer timer;
    RecordingOut out;
    FakeSendHost host;
};

// The expected Data hex of the two rows AddTwoRows adds, as every good file below writes them.
const std::string kRow0 = "F0DEBC1A030000001122330000000000010000000100000001000000140000000100000000000000";
const std::string kRow1 = "00000000080000001122334455667788000000000100000001000000FFFF00000000000000000000";

TEST_F(SendListFileTest, GoodFilesAreWrittenWithTheSameBytesAsEver)
{
    auto l = Shown();
    AddTwoRows(*l);

    // A new ".sl" file.
    ASSERT_TRUE(l->SaveListFile(Path("new.sl")));
    // A new file gets the declaration, the root and one unit per row, indented by four spaces.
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
    // The declaration and the comment stay, CRLF becomes LF, and the old SendListUnit is dropped.
    // Other children are kept ahead of the new units, with attributes reprinted in double quotes
    // and single spaces.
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
    // Closing writes the entry name under SendData and the rows under SendList, followed by the
    // two receive-trigger roots as in the default document.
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

// A document both kinds of file read: the dialog's root with a name and a
// row, and a ".sl" list with a row.
const std::string kGood = "<?xml version=\"1.0\" ?>\n"
                          "<CANSend>\n"
                          "    <SendData Name=\"4142\" />\n"
                          "    <SendList>\n"
                          "        <SendListUnit Data=\"" + kRow0 + "\" Name=\"B7A2CBCD\" />\n"
                          "    </SendList>\n"
                          "</CANSend>\n"
                          "<CANSendList>\n"
                          "    <SendListUnit Data=\"" + kRow1 + "\" Name=\"4142\" />\n"
                          "</CANSendList>\n";

struct tBadFile {
    std::string what;
    std::string bytes;
};

// Files TinyXML does not take whole: some it reports as read.
std::vector<tBadFile> BadFiles()
{
    // afterDecl is the offset just past the declaration line, so inserted() puts text between the
    // declaration and the first element.
    const std::size_t afterDecl = kGood.find('\n') + 1;
    auto inserted = [&](const std::string& s) { return kGood.substr(0, afterDecl) + s + kGood.substr(afterDecl); };
    std::vector<tBadFile> files = {
        {"a stray line", inserted("x\n")},
        {"a stray ]", inserted("]\n")},
        {"a DOCTYPE with an internal subset", inserted("<!DOCTYPE CANSend [ <!ELEMENT CANSend ANY> ]>\n")},
        {"stray text after the last element", kGood + "x"},
        {"a UTF-8 lead byte at the end after a declaration",
         "<?xml version=\"1.0\" ?>\n<CANSendList><SendListUnit Data=\"\xF1"},
        {"a NUL byte", kGood.substr(0, 200) + '\0' + kGood.substr(201)},
        {"an empty file", ""},
        {"only blanks", " \n\n"},
    };
    // Cut at offsets inside the declaration, a tag, an attribute value, a
    // closing tag and the last element.
    for (std::size_t cut : {std::size_t{1}, std::size_t{10}, afterDecl + 5, std::size_t{80}, std::size_t{170},
                            kGood.find("</CANSend>") + 4, kGood.size() - 40, kGood.size() - 3})
        files.push_back({"cut after " + std::to_string(cut) + " bytes", kGood.substr(0, cut)});
    // Eight named cases plus eight cuts, sixteen files in all.
    return files;
}

TEST_F(SendListFileTest, AnUnreadableListFileIsKeptAsideOnceAndTold)
{
    for (const tBadFile& bad : BadFiles()) {
        SCOPED_TRACE(bad.what);
        // Each case starts from an empty AppInfo, so a ".bad" copy from an earlier case can't
        // change the kept name.
        fs::remove_all(dir.Dir() / "AppInfo");
        fs::create_directory(dir.Dir() / "AppInfo");
        host.messages.clear();
        WriteFile(Xml(), bad.bytes);

        auto l = Shown();
        // The first show moves the file to ".bad", tells the user once and loads no rows.
        EXPECT_EQ(ReadFile(Xml() + ".bad"), bad.bytes);
        EXPECT_EQ(host.messages, std::vector<std::string>{KeptAside(Xml(), Xml() + ".bad")});
        EXPECT_EQ(l->RowCount(), 0u);
        // The default document took its place: the next show and the close
        // are quiet and keep the copy.
        l->InitOnShow();
        AddTwoRows(*l);
        l->OnClose();
        // The second show and the close add no message, and a fresh show finds the two rows that
        // were stored.
        EXPECT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(ReadFile(Xml() + ".bad"), bad.bytes);
        EXPECT_EQ(Shown()->RowCount(), 2u);
    }
}

TEST_F(SendListFileTest, AnUnreadableSlFileIsNeverWrittenByImportAndKeptAsideBySave)
{
    auto l = Shown();
    AddTwoRows(*l);
    const std::vector<tSendListRow> rows = l->Rows();
    for (const tBadFile& bad : BadFiles()) {
        SCOPED_TRACE(bad.what);
        const std::string sl = Path("list.sl");
        fs::remove(sl);
        fs::remove(sl + ".bad");
        host.messages.clear();
        WriteFile(sl, bad.bytes);
        // Taken before the import, to show that the import creates no file or copy.
        const auto before = Listing(dir.Dir());

        // The import leaves the unreadable file alone and shows the import failure, not the
        // kept-aside message.
        EXPECT_FALSE(l->ImportListFile(sl));
        EXPECT_EQ(ReadFile(sl), bad.bytes);
        EXPECT_EQ(Listing(dir.Dir()), before);
        EXPECT_EQ(host.messages, std::vector<std::string>{ImportFailed(sl)});
        EXPECT_EQ(l->Rows(), rows);

        // Saving over it keeps the old file under another name.
        host.messages.clear();
        // Saving over it succeeds, but first moves the old bytes to ".bad" and says so. The saved
        // file then imports back to the same rows.
        EXPECT_TRUE(l->SaveListFile(sl));
        EXPECT_EQ(ReadFile(sl + ".bad"), bad.bytes);
        EXPECT_EQ(host.messages, std::vector<std::string>{KeptAside(sl, sl + ".bad")});
        l->ClearList();
        EXPECT_TRUE(l->ImportListFile(sl));
        EXPECT_EQ(l->Rows(), rows);
    }
}

TEST_F(SendListFileTest, EveryUnreadableFileGetsAKeptCopyOfItsOwn)
{
    const std::vector<tBadFile> bad = BadFiles();
    std::vector<std::string> told;
    for (std::size_t i = 0; i < 3; ++i) {
        WriteFile(Xml(), bad[i].bytes);
        Shown();
        // The first copy is ".bad", and later ones get ".bad.<n>" with n = i + 1, so i = 1 gives
        // ".bad.2" and no copy is overwritten.
        const std::string kept = Xml() + (i == 0 ? ".bad" : ".bad." + std::to_string(i + 1));
        told.push_back(KeptAside(Xml(), kept));
    }
    EXPECT_EQ(host.messages, told);
    EXPECT_EQ(ReadFile(Xml() + ".bad"), bad[0].bytes);
    EXPECT_EQ(ReadFile(Xml() + ".bad.2"), bad[1].bytes);
    EXPECT_EQ(ReadFile(Xml() + ".bad.3"), bad[2].bytes);

    // One that cannot be moved aside is left alone, and told about once.
    fs::remove(Xml());
    // A folder at the document's path can be neither read nor moved aside. Two shows and a close
    // give one message, which lacks the kept-aside sentence.
    fs::create_directory(Xml());
    host.messages.clear();
    auto l = Shown();
    l->InitOnShow();
    l->OnClose();
    EXPECT_EQ(host.messages, std::vector<std::string>{"无法读取发送列表文件 " + Xml() + "！"});
    EXPECT_TRUE(fs::is_directory(Xml()));
    EXPECT_FALSE(fs::exists(Xml() + ".bad.4"));
}

TEST_F(SendListFileTest, ImportingNeverChangesTheFileItReads)
{
    auto l = Shown();
    AddTwoRows(*l);
    const std::vector<tSendListRow> rows = l->Rows();
    const std::string missing = Path("missing.sl");
    // A missing file is refused without being created.
    EXPECT_FALSE(l->ImportListFile(missing));
    EXPECT_FALSE(fs::exists(missing));
    // A file with another root and one with the dialog's CANSend root are both refused, each with
    // one import-failed message.
    for (const std::string text : {"<?xml version=\"1.0\" ?>\n<Something   a = \"1\" >  text  </Something>\n",
                                   "<CANSend><SendList /></CANSend>"}) {
        const std::string other = Path("other.xml");
        WriteFile(other, text);
        EXPECT_FALSE(l->ImportListFile(other));
        EXPECT_EQ(ReadFile(other), text);
    }
    EXPECT_EQ(host.messages, (std::vector<std::string>{ImportFailed(missing), ImportFailed(Path("other.xml")),
                                                        ImportFailed(Path("other.xml"))}));
    EXPECT_EQ(l->Rows(), rows);
}

TEST_F(SendListFileTest, ASaveIsWrittenOnlyWhenItReadsBackWithItsRows)
{
    auto l = Shown();
    AddTwoRows(*l);
    // Content TinyXML reads but prints in a form it cannot read, or in a
    // form that hides the rows in a comment.
    for (const std::string text : {"<CANSendList><?xmlversion='\"><S'?></CANSendList>\n",
                                   "<CANSendList><?xml version='\" ?><!--' ?></CANSendList>\n<!-- end -->\n"}) {
        SCOPED_TRACE(text);
        const std::string sl = Path("odd.sl");
        WriteFile(sl, text);
        host.messages.clear();
        // When the printed form would not read back with its rows, nothing is written, no other
        // file appears in the folder and the save-failed message is shown.
        EXPECT_FALSE(l->SaveListFile(sl));
        EXPECT_EQ(ReadFile(sl), text);
        EXPECT_EQ(host.messages, std::vector<std::string>{SaveFailed(sl)});
        EXPECT_EQ(Listing(dir.Dir()), (std::set<std::string>{"AppInfo", "odd.sl"}));

        // The dialog's own list file is not written in such a form either.
        const std::string plugin = "<CANSend>" + text + "</CANSend>\n";
        WriteFile(Xml(), plugin);
        l->OnClose();
        EXPECT_EQ(ReadFile(Xml()), plugin);
    }
}

TEST_F(SendListFileTest, FilesNamedAsLongAsTheFileSystemAllowsAreSaved)
{
    auto l = Shown();
    AddTwoRows(*l);
    const std::vector<std::string> lists = filetargets::LongNames(".sl");
    const std::vector<std::string> settings = filetargets::LongNames(".ini");
    const std::vector<std::string> plugins = filetargets::LongNames(".xml");
    // The names at index i of the three lists are used together.
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(std::to_string(lists[i].size()) + " bytes: " + lists[i]);
        EXPECT_TRUE(l->SaveListFile(Path(lists[i].c_str())));
        auto other = Shown();
        // Each long-named list saves, and another shown logic imports it to equal rows.
        EXPECT_TRUE(other->ImportListFile(Path(lists[i].c_str())));
        EXPECT_EQ(other->Rows(), l->Rows());

        // The dialog's own settings and list, under such names.
        CCANSendDataLogic own(out, timer, host, Path(settings[i].c_str()), Path(plugins[i].c_str()), false);
        own.InitOnShow();
        AddTwoRows(own);
        own.OnClose();
        CCANSendDataLogic again(out, timer, host, Path(settings[i].c_str()), Path(plugins[i].c_str()), false);
        again.InitOnShow();
        EXPECT_EQ(again.Rows(), own.Rows());
        EXPECT_TRUE(fs::exists(Path(settings[i].c_str())));
    }
    EXPECT_EQ(host.messages, std::vector<std::string>{});
    // No message was shown for any name, and the folder holds no hidden files.
    EXPECT_TRUE(filetargets::NoHiddenFiles(dir.Dir().string()));
}

TEST_F(SendListFileTest, ASaveThatCannotBeWrittenIsTold)
{
    auto l = Shown();
    AddTwoRows(*l);
    WriteFile(Path("file"), "x");
    // "no folder" does not exist and "file" is a plain file. Both saves fail, create nothing and
    // show one message each.
    for (const std::string& target : {Path("no folder/list.sl"), Path("file/list.sl")}) {
        EXPECT_FALSE(l->SaveListFile(target));
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(host.messages, (std::vector<std::string>{SaveFailed(Path("no folder/list.sl")),
                                                        SaveFailed(Path("file/list.sl"))}));
}

TEST_F(SendListFileTest, APathThatIsNoFileIsRefusedAtOnceAndLeftAlone)
{
    using namespace filetargets;
    auto l = Shown();
    AddTwoRows(*l);
    const std::vector<tSendListRow> rows = l->Rows();
    // Paths under "odd" that are not regular files. BoundedRuns runs each call, and the test fails
    // with "did not end" if the call does not return.
    const std::vector<OddTarget> targets = MakeOddTargets(Path("odd"), "list.sl");
    const auto before = Listing(dir.Dir() / "odd");
    BoundedRuns runs(FifosOf(targets));
    for (const OddTarget& t : targets) {
        SCOPED_TRACE(t.what);
        // The kind of each path is recorded to show that neither call replaces it.
        const std::string kind = KindOf(t.path);
        host.messages.clear();
        bool imported = true;
        bool saved = true;
        EXPECT_TRUE(runs.Run([&] { imported = l->ImportListFile(t.path); })) << "the import did not end";
        EXPECT_TRUE(runs.Run([&] { saved = l->SaveListFile(t.path); })) << "the save did not end";
        EXPECT_FALSE(imported);
        EXPECT_FALSE(saved);
        // Both calls refuse, each with its own message, and the rows stay as they were.
        EXPECT_EQ(host.messages, (std::vector<std::string>{ImportFailed(t.path), SaveFailed(t.path)}));
        EXPECT_EQ(l->Rows(), rows);
        EXPECT_EQ(KindOf(t.path), kind);
    }
    EXPECT_EQ(Listing(dir.Dir() / "odd"), before);  // nothing kept aside, no temporary left
}

}  // namespace
