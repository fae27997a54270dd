// The trace and error lists as windows: refresh tick, scrolling, colours,
// wrap, Clear and type-ahead, under a virtual X server.
#include "buserrlistview.h"
#include "bustracelistview.h"
#include "wxtest.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace {

tCanMsg Frame(uint32_t id, uint8_t dlc)
{
    tCanMsg m{};
    m.ID = id;
    m.DLC = dlc;
    for (int i = 0; i < 8; ++i)
        m.Data[i] = static_cast<uint8_t>(id + i);
    return m;
}

void AddRows(CBUSTraceListView& view, int n, int firstId = 0)
{
    CBUSTraceItem row;
    for (int i = 0; i < n; ++i) {
        BuildTraceItem(row, Frame(static_cast<uint32_t>(firstId + i), 8),
                       i % 2 ? TraceDirection::Sent : TraceDirection::Received);
        view.AddTrace(row);
    }
}

bool LastRowVisible(wxListCtrl* list)
{
    const long count = list->GetItemCount();
    return count > 0 && list->GetTopItem() + list->GetCountPerPage() >= count;
}

// The window that draws the rows of a generic list (the other child is the
// column header).
wxWindow* RowsWindow(wxListCtrl* list)
{
    for (wxWindow* child : list->GetChildren())
        if (child->AcceptsFocus())
            return child;
    return nullptr;
}

// What the screen shows of `win` now: its pixels of text ink, and a
// fingerprint of the whole picture.
struct ScreenState {
    int ink = 0;
    std::size_t picture = 0;
};

ScreenState OnScreen(wxWindow* win)
{
    const wxImage shot = wxtest::ReadScreen(win);
    const unsigned char* px = shot.GetData();
    const std::size_t size = static_cast<std::size_t>(shot.GetWidth()) * shot.GetHeight() * 3;
    ScreenState state;
    for (std::size_t i = 0; i < size; i += 3)
        if (px[i] + px[i + 1] + px[i + 2] < 300)
            ++state.ink;
    state.picture = std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(px), size));
    return state;
}

int InkOnScreen(wxWindow* win)
{
    return OnScreen(win).ink;
}

struct FrameCount {
    int frames = 0;   // screen states looked at
    int blank = 0;    // of which showed no row
    int changes = 0;  // of which differed from the one before
};

// Runs the event loop while `produce` adds rows from a worker thread, and
// reads the list back from the screen every few milliseconds, as a user (or a
// screenshot) would catch it at any moment, until the list holds more than
// `minRows` rows and at least 20 readings were made, 10 of which differed from
// the one before (the deadline, a minute, is only reached when that never
// comes). The reading is re-armed after each one, so that the loop still gets
// to go idle.
FrameCount WatchWhileRowsArrive(wxListCtrl* list, long minRows, const std::function<void()>& produce)
{
    wxWindow* rows = RowsWindow(list);
    FrameCount seen;
    if (!rows)
        return seen;
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load()) {
            produce();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ScreenState last = OnScreen(rows);
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        const auto latest = std::chrono::steady_clock::now() + std::chrono::milliseconds(wxtest::kPatientMs);
        wxTimer sample;
        sample.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            ++seen.frames;
            const ScreenState now = OnScreen(rows);
            if (now.ink == 0)
                ++seen.blank;
            if (now.picture != last.picture)
                ++seen.changes;
            last = now;
            const bool enough = seen.frames >= 20 && seen.changes >= 10 && list->GetItemCount() > minRows;
            if (enough || std::chrono::steady_clock::now() >= latest)
                loop.Exit();
            else
                sample.StartOnce(4);
        });
        sample.StartOnce(4);
        loop.Run();
    }
    stop = true;
    worker.join();
    return seen;
}

// A view of either kind on the host frame, its list, and its end.
template <class View>
class ListWindow : public testing::Test {
protected:
    void SetUp() override
    {
        view = new View(wxtest::HostFrame(), wxID_ANY, wxPoint(0, 0), wxSize(900, 400));
        list = view->GetListCtrl();
        ASSERT_NE(list, nullptr);
        wxtest::PumpFor(30);
    }
    void TearDown() override
    {
        view->Destroy();
        wxtest::PumpPending();
    }
    View* view = nullptr;
    decltype(std::declval<View&>().GetListCtrl()) list = nullptr;
};

class TraceListWindow : public ListWindow<CBUSTraceListView> {};

TEST_F(TraceListWindow, ColumnsCaptionsAndWidths)
{
    const char* captions[] = {"序号", "时间", "传输方向", "帧ID", "帧类型", "帧格式", "数据长度", "数据"};
    const int widths[] = {80, 120, 80, 100, 100, 100, 80, 250};
    ASSERT_EQ(list->GetColumnCount(), 8);
    EXPECT_EQ(view->GetColumnCount(), 8);
    EXPECT_EQ(list->GetId(), 1400);
    EXPECT_TRUE(list->HasFlag(wxLC_REPORT) && list->HasFlag(wxLC_VIRTUAL));
    for (int c = 0; c < 8; ++c) {
        wxListItem col;
        col.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        ASSERT_TRUE(list->GetColumn(c, col));
        EXPECT_EQ(col.GetText().utf8_string(), captions[c]);
        EXPECT_EQ(list->GetColumnWidth(c), widths[c]);
    }
    EXPECT_EQ(list->GetBackgroundColour(), wxColour(228, 236, 243));
}

TEST_F(TraceListWindow, OneTickPublishesABurstAndScrollsToTheNewestRow)
{
    AddRows(*view, 1000);
    EXPECT_EQ(view->GetCount(), 1000);
    EXPECT_EQ(list->GetItemCount(), 0);  // nothing reaches the control before a tick

    list->RefreshTick();
    EXPECT_EQ(list->GetItemCount(), 1000);
    EXPECT_EQ(list->GetPublishedCount(), 1000);
    EXPECT_TRUE(LastRowVisible(list));

    EXPECT_EQ(list->GetCellText(999, 0), "999");
    EXPECT_EQ(list->GetCellText(0, 2).utf8_string(), "接收");
    EXPECT_EQ(list->GetCellText(1, 2).utf8_string(), "发送");
    EXPECT_EQ(list->GetCellText(0, 7), "00 01 02 03 04 05 06 07 ");
    EXPECT_EQ(list->GetCellText(0, 8), "");
}

TEST_F(TraceListWindow, NoScreenStateShowsTheListWithoutRowsWhileItFollowsNewRows)
{
    AddRows(*view, 200);
    list->RefreshTick();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return InkOnScreen(RowsWindow(list)) > 0; }));

    int next = 200;
    const FrameCount seen = WatchWhileRowsArrive(list, 2000, [&] { AddRows(*view, 20, next += 20); });
    EXPECT_GT(list->GetItemCount(), 2000);
    EXPECT_TRUE(LastRowVisible(list));
    EXPECT_GE(seen.frames, 20);
    EXPECT_EQ(seen.blank, 0) << "of " << seen.frames << " screen states";
    EXPECT_GE(seen.changes, 10) << "the list stood still while rows arrived";
}

TEST_F(TraceListWindow, ATickWithNewRowsPaintsTheListOnceAQuietTickNotAtAll)
{
    AddRows(*view, 200);
    list->RefreshTick();
    wxtest::PumpFor(100);
    int paints = 0;
    RowsWindow(list)->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    // A small window below the list on the same frame: the toolkit paints
    // every invalid window of a frame in one go, so once a refresh of the
    // marker has been painted, so has every refresh of the list made before.
    // (With a second child the frame no longer stretches the view over all of
    // its area.)
    wxWindow marker(wxtest::HostFrame(), wxID_ANY, wxPoint(0, 450), wxSize(20, 20));
    view->SetSize(0, 0, 900, 400);
    int markerPaints = 0;
    marker.Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++markerPaints;
        e.Skip();
    });
    const auto allPainted = [&] {
        const int before = markerPaints;
        marker.Refresh();
        return wxtest::PumpUntil([&] { return markerPaints > before; });
    };
    // Until the window has settled (a fresh window paints a few times).
    for (int i = 0; i < 100 && (i == 0 || paints > 0); ++i) {
        paints = 0;
        ASSERT_TRUE(allPainted());
    }
    ASSERT_EQ(paints, 0) << "the list never stopped painting";
    struct Case {
        const char* what;
        int rows;
        int paints;
    };
    const Case cases[] = {{"one new row", 1, 1}, {"a page of new rows", 100, 1}, {"no new row", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        paints = 0;
        AddRows(*view, c.rows, 1000);
        list->RefreshTick();
        ASSERT_TRUE(allPainted());
        EXPECT_EQ(paints, c.paints);
        EXPECT_TRUE(LastRowVisible(list));
    }
}

TEST_F(TraceListWindow, SentRowsAreBlueReceivedRowsBlack)
{
    AddRows(*view, 4);
    list->RefreshTick();
    EXPECT_EQ(list->GetRowTextColour(1), wxColour(0, 0, 225));
    EXPECT_EQ(list->GetRowTextColour(0), *wxBLACK);
    EXPECT_EQ(list->GetRowTextColour(2), *wxBLACK);
}

TEST_F(TraceListWindow, WorkerBurstStartsTheTimerWhichStopsAfterAQuietTick)
{
    std::thread worker([this] { AddRows(*view, 1000); });
    worker.join();
    EXPECT_TRUE(wxtest::PumpUntil([&] { return list->GetItemCount() == 1000; }));
    EXPECT_TRUE(LastRowVisible(list));
    EXPECT_TRUE(wxtest::PumpUntil([&] { return !list->IsRefreshTimerRunning(); }));

    // The next row starts it again.
    std::thread([this] { AddRows(*view, 1, 5000); }).join();
    EXPECT_TRUE(wxtest::PumpUntil([&] { return list->GetItemCount() == 1001; }));
}

TEST_F(TraceListWindow, WithoutAutoScrollRowsExtendTheListWithoutMovingIt)
{
    AddRows(*view, 500);
    view->SetAutoScroll(false);  // publishes at once and shows the last row
    EXPECT_EQ(list->GetItemCount(), 500);
    EXPECT_TRUE(LastRowVisible(list));

    list->EnsureVisible(0);
    wxtest::PumpFor(20);
    const long top = list->GetTopItem();
    AddRows(*view, 500);
    list->RefreshTick();
    wxtest::PumpFor(20);
    EXPECT_EQ(list->GetItemCount(), 1000);
    EXPECT_EQ(list->GetTopItem(), top);

    view->SetAutoScroll(true);
    AddRows(*view, 10);
    list->RefreshTick();
    EXPECT_TRUE(LastRowVisible(list));
}

TEST_F(TraceListWindow, ClearEmptiesTheControlAtOnceAndNumberingRestarts)
{
    AddRows(*view, 20);
    list->RefreshTick();
    view->Clear();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(view->GetCount(), 0);
    CBUSTraceItem row = MakeTraceItem(Frame(1, 0), TraceDirection::Received);
    EXPECT_EQ(view->AddTrace(row), 0);
    EXPECT_EQ(row.Index, "0");
    list->RefreshTick();
    EXPECT_EQ(list->GetItemCount(), 1);
}

TEST_F(TraceListWindow, WrapFromAWorkerLeavesOnlyTheNewRows)
{
    std::thread([this] { AddRows(*view, CBUSTraceListCtrl::kMaxRows); }).join();
    list->RefreshTick();
    EXPECT_EQ(list->GetItemCount(), CBUSTraceListCtrl::kMaxRows);

    std::thread([this] { AddRows(*view, 3, 7); }).join();  // the first of these wraps
    EXPECT_TRUE(wxtest::PumpUntil([&] { return list->GetItemCount() == 3; }));
    EXPECT_EQ(list->GetCellText(0, 0), "0");
    EXPECT_EQ(list->GetCellText(0, 3), "0x00000007");
    CBUSTraceItem out;
    EXPECT_EQ(view->GetItem(3, out), -1);
}

TEST_F(TraceListWindow, TypingSelectsTheRowWhoseNumberBeginsWithTheText)
{
    AddRows(*view, 2000);
    list->RefreshTick();
    wxWindow* items = nullptr;
    for (wxWindow* child : list->GetChildren())
        if (child->AcceptsFocus())
            items = child;
    ASSERT_NE(items, nullptr);
    auto type = [&](wxChar c) {
        wxKeyEvent key(wxEVT_CHAR);
        key.m_keyCode = c;
        key.m_uniChar = c;
        key.SetEventObject(items);
        items->GetEventHandler()->ProcessEvent(key);
    };
    auto selected = [&] { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); };

    type('1');
    EXPECT_EQ(selected(), 1);
    type('2');  // extends the text: "12"
    EXPECT_EQ(selected(), 12);
    type('0');  // "120"
    EXPECT_EQ(selected(), 120);
}

TEST_F(TraceListWindow, SentRowReachesTheScreenInBlueOnTheListBackground)
{
    AddRows(*view, 40);
    list->RefreshTick();
    list->EnsureVisible(0);
    const char* keep = std::getenv("TRACELIST_SCREENSHOT");
    const std::string path = keep ? keep : (testing::TempDir() + "tracelist_shot.png");
    ASSERT_TRUE(wxtest::SaveWindowPng(view, path));
    wxImage shot(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk());
    int bluish = 0, background = 0;
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x) {
            const int r = shot.GetRed(x, y), g = shot.GetGreen(x, y), b = shot.GetBlue(x, y);
            if (b > 150 && r < 80 && g < 80)
                ++bluish;
            if (r == 228 && g == 236 && b == 243)
                ++background;
        }
    EXPECT_GT(bluish, 50);
    EXPECT_GT(background, shot.GetWidth() * shot.GetHeight() / 4);
    if (!keep)
        std::remove(path.c_str());
}

class ErrListWindow : public ListWindow<CBUSErrListView> {
protected:
    void AddErrs(int n)
    {
        CBUSErrItem row;
        row.ErrType = "CRC校验错误";
        row.ErrLevel = "错误警告";
        row.ErrText = "接收错误计数：8，发送错误计数：16";
        for (int i = 0; i < n; ++i)
            view->AddErr(row);
    }
};

TEST_F(ErrListWindow, ColumnsAndAlwaysFollowsTheNewestRow)
{
    const char* captions[] = {"序号", "时间", "错误类型", "错误级别", "错误说明"};
    const int widths[] = {80, 120, 100, 100, 300};
    ASSERT_EQ(list->GetColumnCount(), 5);
    EXPECT_EQ(list->GetId(), 1401);
    for (int c = 0; c < 5; ++c) {
        wxListItem col;
        col.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(list->GetColumn(c, col));
        EXPECT_EQ(col.GetText().utf8_string(), captions[c]);
        EXPECT_EQ(list->GetColumnWidth(c), widths[c]);
    }

    std::thread([this] { AddErrs(300); }).join();
    EXPECT_TRUE(wxtest::PumpUntil([&] { return list->GetItemCount() == 300; }));
    EXPECT_TRUE(LastRowVisible(list));
    EXPECT_EQ(list->GetCellText(299, 0), "299");
    EXPECT_EQ(list->GetCellText(0, 4).utf8_string(), "接收错误计数：8，发送错误计数：16");

    view->Clear();
    EXPECT_EQ(list->GetItemCount(), 0);
    CBUSErrItem row;
    EXPECT_EQ(view->AddErr(row), 0);
    EXPECT_EQ(row.Index, "0");
}

TEST_F(ErrListWindow, NoScreenStateShowsTheListWithoutRowsWhileItFollowsNewRows)
{
    AddErrs(200);
    list->RefreshTick();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return InkOnScreen(RowsWindow(list)) > 0; }));

    const FrameCount seen = WatchWhileRowsArrive(list, 1000, [&] { AddErrs(3); });
    EXPECT_GT(list->GetItemCount(), 1000);
    EXPECT_TRUE(LastRowVisible(list));
    EXPECT_GE(seen.frames, 20);
    EXPECT_EQ(seen.blank, 0) << "of " << seen.frames << " screen states";
    EXPECT_GE(seen.changes, 10) << "the list stood still while rows arrived";
}

}  // namespace
