// The save commands of the main window under Xvfb, over the real device
// library and the emulated adapter: Ctrl+S in all three formats, the
// real-time toggle, and closing the window while a save runs.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/window.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bustracelistview.h"
#include "filechooser.h"
#include "mainfrm.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "tracefileformat.h"
#include "tracefileio.h"
#include "tracefiles_support.h"
#include "tracesave.h"
#include "usbemu.h"
#include "wxtest.h"
#include "../filetargets.h"

using namespace morvatel;
using namespace tftest;

namespace {

class SaveCommandsGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAN_USB_CloseDevice();
        usbemu_reset();
        SetMessageSink(wxtest::MessageRecorder::Instance().Sink());
        SetFileChooserSink([this](const FileChooserRequest& r) -> wxString {
            ++asked_;
            lastTitle_ = r.title.utf8_string();
            lastFilter_ = r.wildcard.utf8_string();
            if (answerPath_.empty()) return wxString();
            if (r.chosenFilter) *r.chosenFilter = answerFilter_;
            return wxString::FromUTF8(answerPath_);
        });
        frame_ = new CMainFrame();
        ASSERT_TRUE(frame_->Create(nullptr, dir_.File("CANInfo.ini")));
        frame_->SetSize(50, 50, 1100, 700);
        frame_->Show();
        wxtest::PumpFor(50);
    }
    void TearDown() override
    {
        tracefile::COutFile::InjectWriteFailure(-1, 0);  // a test that stopped half-way leaves the disk full
        if (frame_) frame_->Close(true);
        wxtest::PumpFor(20);
        SetFileChooserSink({});
        SetMessageSink({});
        CAN_USB_CloseDevice();
    }

    void Connect(double fps)
    {
        const uint32_t ids[] = {0x18FF50E5, 0x123};
        usbemu_set_traffic(0, fps, ids, 2);
        ASSERT_TRUE(frame_->DispatchCommand(ID_CONNECT_DEVICE));
        ASSERT_TRUE(frame_->IsConnected());
        wxtest::MessageRecorder::Instance().Clear();
    }

    void Key(int code, bool ctrl, bool shift)
    {
        wxKeyEvent ev(wxEVT_CHAR_HOOK);
        ev.m_keyCode = code;
        ev.SetControlDown(ctrl);
        ev.SetShiftDown(shift);
        ev.SetEventObject(frame_);
        frame_->ProcessWindowEvent(ev);
    }

    // The rows the trace view holds now (the trace is paused).
    std::vector<CBUSTraceItem> ViewRows()
    {
        std::vector<CBUSTraceItem> rows;
        CBUSTraceListView* view = frame_->GetTraceView();
        for (int i = 0; i < view->GetCount(); ++i) {
            CBUSTraceItem r;
            if (view->GetItem(i, r) >= 0) rows.push_back(r);
        }
        return rows;
    }

    // The generated frames carry a 64-bit counter in their data bytes.
    static uint64_t Counter(const CBUSTraceItem& row)
    {
        uint64_t v = 0;
        std::memcpy(&v, row.Msg.Data, 8);
        return v;
    }

    TempDir dir_;
    CMainFrame* frame_ = nullptr;
    int asked_ = 0;
    std::string answerPath_;
    int answerFilter_ = 0;
    std::string lastTitle_, lastFilter_;
};

}  // namespace

TEST_F(SaveCommandsGuiTest, CtrlSSavesTheTraceInAllThreeFormats)
{
    EXPECT_FALSE(frame_->Commands().IsEnabled(ID_SAVE_TRACE));  // not connected
    Connect(2000);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->GetTraceView()->GetCount() >= 200; }));
    ASSERT_TRUE(frame_->DispatchCommand(ID_TOGGLE_PAUSE));
    wxtest::PumpFor(50);
    const std::vector<CBUSTraceItem> rows = ViewRows();
    ASSERT_GE(rows.size(), 200u);

    struct Case {
        const char* typed;
        int filter;
        const char* written;
    };
    // Filter 0 is CSV, 1 text, 2 workbook; a bare name takes the filter's extension.
    const Case cases[] = {{"trace", 1, "trace.txt"}, {"trace.CSV", 1, "trace.CSV"}, {"trace", 2, "trace.xlsx"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        answerPath_ = dir_.File(c.typed);
        answerFilter_ = c.filter;
        Key('S', true, false);
        EXPECT_EQ(frame_->GetMessagePaneText().utf8_string(), "正在保存");
        ASSERT_TRUE(wxtest::PumpUntil([&] { return !frame_->IsFullSaveRunning(); }));
        ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->GetMessagePaneText().empty(); }));
        EXPECT_TRUE(frame_->Commands().IsEnabled(ID_SAVE_TRACE));
    }
    EXPECT_EQ(lastTitle_, "另存为");
    EXPECT_EQ(lastFilter_, "Excel文件(*.csv)|*.csv|文本文件(*.txt)|*.txt|Excel文件(*.xlsx)|*.xlsx");
    EXPECT_TRUE(wxtest::MessageRecorder::Instance().Texts().empty());

    std::string text, csv, book = std::string("S\tSheet1\n") + kBookHeader;
    tracefile::AppendTextHeader(text);
    tracefile::AppendCsvHeader(csv);
    for (const CBUSTraceItem& r : rows) {
        tracefile::AppendTextRow(text, r);
        tracefile::AppendCsvRow(csv, r);
        book += BookLine(r);
    }
    EXPECT_EQ(ReadAll(dir_.File("trace.txt")), text);
    EXPECT_EQ(ReadAll(dir_.File("trace.CSV")), csv);
    EXPECT_EQ(ReadBook(dir_.File("trace.xlsx")), book);

    // A workbook target open in a spreadsheet program is refused.
    std::ofstream(dir_.File(".~lock.open.xlsx#")) << "x";
    answerPath_ = dir_.File("open.xlsx");
    Key('S', true, false);
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Texts(), std::vector<std::string>{"请先关闭EXCEL文件!"});
    EXPECT_FALSE(frame_->IsFullSaveRunning());
    EXPECT_FALSE(Exists(dir_.File("open.xlsx")));
}

TEST_F(SaveCommandsGuiTest, CtrlSOntoAPathThatIsNoFileEndsAtOnceWithItsMessage)
{
    using namespace filetargets;
    Connect(2000);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->GetTraceView()->GetCount() >= 20; }));
    const std::vector<OddTarget> targets = MakeOddTargets(dir_.File("odd"), "t.csv");
    const std::vector<std::string> fifos = FifosOf(targets);
    answerFilter_ = 0;
    for (const OddTarget& t : targets) {
        SCOPED_TRACE(t.what);
        const std::string kind = KindOf(t.path);
        answerPath_ = t.path;
        Key('S', true, false);
        const bool ended = wxtest::PumpUntil([&] { return !frame_->IsFullSaveRunning(); }, 30000);
        if (!ended)  // a save stuck in the open: let it go on, so that the window can close
            wxtest::PumpUntil([&] {
                OpenOtherEnds(fifos);
                return !frame_->IsFullSaveRunning();
            });
        EXPECT_TRUE(ended) << "the save did not end";
        // The save's message is posted before its end, which clears the pane.
        EXPECT_TRUE(wxtest::PumpUntil([&] { return frame_->GetMessagePaneText().empty(); }));
        EXPECT_EQ(wxtest::MessageRecorder::Instance().Texts(), std::vector<std::string>{"无法创建文件"});
        wxtest::MessageRecorder::Instance().Clear();
        frame_->RefreshCommandUI();
        EXPECT_TRUE(frame_->Commands().IsEnabled(ID_SAVE_TRACE));
        EXPECT_EQ(KindOf(t.path), kind);
    }
}

TEST_F(SaveCommandsGuiTest, CtrlShiftSRecordsEveryFrameUntilItIsPressedAgain)
{
    EXPECT_FALSE(frame_->Commands().IsEnabled(ID_REALTIME_SAVE));
    Connect(5000);
    auto* toggle = dynamic_cast<wxButton*>(frame_->FindWindow(WindowIdOf(ID_REALTIME_SAVE)));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->GetLabel().utf8_string(), "实时保存");

    answerPath_ = dir_.File("live");
    answerFilter_ = 0;
    Key('S', true, true);
    ASSERT_TRUE(frame_->IsRealTimeSaveActive());
    frame_->RefreshCommandUI();
    EXPECT_EQ(toggle->GetLabel().utf8_string(), "停止保存");
    const std::string path = dir_.File("live.csv");
    ASSERT_TRUE(wxtest::PumpUntil([&] { return ReadAll(path).size() > 1000; }));

    // Stopping asks nothing.
    const int asked = asked_;
    Key('S', true, true);
    EXPECT_EQ(asked_, asked);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !frame_->IsRealTimeSaveRunning(); }));
    frame_->RefreshCommandUI();
    EXPECT_EQ(toggle->GetLabel().utf8_string(), "实时保存");

    // Every line after the header is a frame; the counters run without a gap.
    const std::string file = ReadAll(path);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t end = file.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(file.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_GT(lines.size(), 10u);
    uint64_t prev = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Field 8: "LL LL LL LL LL LL LL LL " of a little-endian counter.
        const std::string data = lines[i].substr(lines[i].rfind(',') + 1);
        ASSERT_EQ(data.size(), 24u) << lines[i];
        uint64_t v = 0;
        for (int b = 7; b >= 0; --b) v = (v << 8) | std::stoul(data.substr(static_cast<std::size_t>(b) * 3, 2), nullptr, 16);
        if (i > 1) {
            EXPECT_EQ(v, prev + 1) << "line " << i;
        }
        prev = v;
    }
    EXPECT_TRUE(wxtest::MessageRecorder::Instance().Texts().empty());
}

TEST_F(SaveCommandsGuiTest, ClosingWaitsForTheSavesAndLeavesCompleteFiles)
{
    Connect(-1);  // a saturated stream fills the list quickly
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->GetTraceView()->GetCount() >= 20000; }));
    answerPath_ = dir_.File("rec.xlsx");
    answerFilter_ = 2;
    Key('S', true, true);
    ASSERT_TRUE(frame_->IsRealTimeSaveActive());
    wxtest::PumpFor(300);
    ASSERT_TRUE(frame_->DispatchCommand(ID_TOGGLE_PAUSE));
    wxtest::PumpFor(50);
    answerPath_ = dir_.File("all.xlsx");
    Key('S', true, false);
    const bool fullRan = frame_->IsFullSaveRunning();
    frame_->Close(true);
    frame_ = nullptr;
    wxtest::PumpFor(50);
    // A slow build may not keep up with the saturated stream: the recording
    // then reports the rows it dropped, before the window goes.
    std::vector<std::string> texts;
    for (const std::string& t : wxtest::MessageRecorder::Instance().Texts())
        if (t.rfind("实时保存队列已满，", 0) != 0) texts.push_back(t);
    if (fullRan) {
        EXPECT_EQ(texts, std::vector<std::string>{"后台正在保存文件，稍后将自动关闭！"});
    }
    // Both files are complete workbooks.
    EXPECT_EQ(ReadBook(dir_.File("rec.xlsx"), true).find("BAD"), std::string::npos);
    const std::string all = ReadBook(dir_.File("all.xlsx"), true);
    EXPECT_NE(all.find("N\tSheet1\t"), std::string::npos) << all;
    EXPECT_EQ(all.find("BAD"), std::string::npos);
}

TEST_F(SaveCommandsGuiTest, AFailureOfTheLastRealTimeWriteIsShownWhileTheWindowIsStillUp)
{
    Connect(2000);
    answerPath_ = dir_.File("live.csv");
    answerFilter_ = 0;
    Key('S', true, true);
    ASSERT_TRUE(frame_->IsRealTimeSaveActive());
    ASSERT_TRUE(wxtest::PumpUntil([&] { return ReadAll(dir_.File("live.csv")).size() > 1000; }));

    // Each box notes whether its owner was still up when it came.
    struct Box {
        std::string text;
        bool ownerUp;
    };
    std::vector<Box> boxes;
    CMainFrame* const frame = frame_;
    SetMessageSink([&](const wxString& text, const wxString&, long) {
        const bool up = !wxPendingDelete.Member(frame) && frame->IsShown();
        boxes.push_back({text.utf8_string(), up});
        return wxOK;
    });
    // The disk is full from now on. The recording writes only rows it holds,
    // so the failure is certain only once a row reached it after this point
    // (the receive thread queues each row right after the trace list took
    // it): that row goes to the disk with the recording's last write, or
    // with a checkpoint on a machine slow enough to reach one first.
    tracefile::COutFile::InjectWriteFailure(0, ENOSPC);
    const int listed = frame_->GetTraceView()->GetCount();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame_->GetTraceView()->GetCount() != listed; }));
    frame_->Close(true);
    frame_ = nullptr;
    const bool came = wxtest::PumpUntil([&] { return !boxes.empty(); }, 20000);
    tracefile::COutFile::InjectWriteFailure(-1, 0);
    ASSERT_TRUE(came) << "no box about the failed write";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, FileErrorMessage(ENOSPC));
    EXPECT_TRUE(boxes[0].ownerUp) << "the box came after the main window had gone";
}
