// Timed sending over a tick driven by hand (every Fire is 10 ms), the frame
// path SendOneFrame, and the stop against a real timer thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "morvateltexts.h"
#include "sendfakes.h"
#include "testsupport.h"

namespace {

// The engine is declared after out, timer and host because members are built in declaration order,
// so the three references it takes already point at built objects.
class EngineTest : public ::testing::Test {
protected:
    // Fires the tick until `untilMs` (inclusive), one Fire per 10 ms.
    void RunTo(int untilMs)
    {
        // Each pass moves the clock 10 ms before firing. From 0, RunTo(290) fires 29 ticks and
        // leaves nowMs at 290. A target not on a 10 ms step stops below it, and a target at or
        // before nowMs fires nothing.
        while (out.nowMs + 10 <= untilMs) {
            out.nowMs += 10;
            timer.Fire();
        }
    }
    // The flags are moved into PublishSelection. A list shorter than the rows leaves the rows past
    // its end unselected, as the short-selection test checks.
    void Select(std::vector<uint8_t> flags) { engine.PublishSelection(std::move(flags)); }

    FakeTimer timer;
    RecordingOut out;
    FakeSendHost host;
    CSendEngine engine{out, timer, host};
};

// With 3 frames every 100 ms, the press sends at 0 and ticks send at 100 and 200. The mode still
// holds at 290 and ends only at 300, one interval after the last frame. The timer period stays 10
// ms whatever the interval.
TEST_F(EngineTest, PeriodicThreeFramesEndsOneIntervalAfterTheLast)
{
    engine.SendNow(Rec(0x123, 3, 100));
    EXPECT_EQ(engine.Mode(), SendMode::Periodic);
    EXPECT_EQ(timer.period, 10u);
    RunTo(290);
    EXPECT_EQ(engine.Mode(), SendMode::Periodic);
    RunTo(300);
    EXPECT_EQ(out.Times(), (std::vector<int>{0, 100, 200}));
    EXPECT_EQ(engine.Mode(), SendMode::Idle);
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(host.stateChanges.load(), 1);
    EXPECT_EQ(SendButtonStates(engine.Mode()), tSendButtons{});
}

// A single frame goes out on the press itself, so no timer is ever started.
TEST_F(EngineTest, OneFrameSendsOnceAndStaysIdle)
{
    engine.SendNow(Rec(0x123, 1, 20));
    EXPECT_EQ(out.Times(), std::vector<int>{0});
    EXPECT_EQ(engine.Mode(), SendMode::Idle);
    EXPECT_EQ(timer.starts, 0);
}

// Ticks come every 10 ms, and the press frame is at 0. A frame goes out on the first tick at least
// one interval after the previous frame. Interval 15 gives 0, 20 and 40, and interval 25 gives 0
// and 30. Frames 0 puts no limit on the count, so only the 40 ms clock ends each case.
TEST_F(EngineTest, IntervalsRoundUpToTheTick)
{
    struct Case {
        uint32_t interval;
        std::vector<int> times;
    };
    for (const Case& c : {Case{1, {0, 10, 20, 30, 40}}, Case{10, {0, 10, 20, 30, 40}}, Case{15, {0, 20, 40}},
                          Case{25, {0, 30}}}) {
        // Each case gets a fresh timer and output, so its clock starts at 0. The host is shared,
        // and StopAllSending ends the unlimited mode before the next case.
        FakeTimer t;
        RecordingOut o;
        CSendEngine e(o, t, host);
        e.SendNow(Rec(1, 0, c.interval));
        while (o.nowMs < 40) {
            o.nowMs += 10;
            t.Fire();
        }
        EXPECT_EQ(o.Times(), c.times) << "interval " << c.interval;
        e.StopAllSending();
    }
}

// The standard identifier wraps at 11 bits: 0x7FE, 0x7FF, 0x000, 0x001. With 4 frames every 10 ms
// the mode ends on the tick at 40, so the second SendNow finds the engine idle and is accepted.
TEST_F(EngineTest, IncrementsWrapAtTheTypesLimitAndAcrossTheDataBytes)
{
    t_TxDataInfo std = Rec(0x7FE, 4, 10);
    std.IdInc = 1;
    engine.SendNow(std);
    RunTo(40);
    EXPECT_EQ(out.Ids(), (std::vector<uint32_t>{0x7FE, 0x7FF, 0x000, 0x001}));

    out.sent.clear();
    // A type 1 identifier wraps at 29 bits, so 0x1FFFFFFF plus 1 gives 0. Adding 1 to the data
    // bytes FF FF 00 carries through both bytes into the third byte.
    t_TxDataInfo ext = Rec(0x1FFFFFFF, 2, 10, 1);
    ext.IdInc = 1;
    ext.Data = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    ext.DataInc = 1;
    engine.SendNow(ext);
    // One more tick sends the second frame, the one that shows both wraps.
    RunTo(out.nowMs + 10);
    ASSERT_EQ(out.sent.size(), 2u);
    EXPECT_EQ(out.sent[1].rec.CurId, 0u);
    EXPECT_EQ(out.sent[1].rec.CurData, (std::array<uint8_t, 8>{0, 0, 1, 0, 0, 0, 0, 0}));
    // The entry keeps what was entered.
    EXPECT_EQ(engine.Entry().Id, 0x1FFFFFFFu);
}

TEST(PaceRecordTest, IdentifierAboveTheLimitBecomesZeroRatherThanMasked)
{
    // A loaded row may carry a stored identifier larger than its type allows.
    t_TxDataInfo r = Rec(0x1000, 0, 10);
    r.IdInc = 1;
    // A single PaceRecord call with IdInc 1 leaves CurId at 0. Masking 0x1001 to 11 bits would
    // have given 0x001 instead.
    r.Reset();
    EXPECT_EQ(PaceRecord(r), PaceResult::Sent);
    EXPECT_EQ(r.CurId, 0u);
    // All data bytes 0xFF wrap to 0.
    r.DataInc = 1;
    r.CurData.fill(0xFF);
    EXPECT_EQ(PaceRecord(r), PaceResult::Sent);
    EXPECT_EQ(r.CurData, (std::array<uint8_t, 8>{}));
    // A count that is negative as a signed number is finished at once.
    t_TxDataInfo neg = Rec(1, 0x80000000u, 10);
    EXPECT_EQ(PaceRecord(neg), PaceResult::Finished);
    // An interval above 2^31 is still compared as unsigned: it waits.
    t_TxDataInfo slow = Rec(1, 0, 0x80000000u);
    EXPECT_EQ(PaceRecord(slow), PaceResult::Waiting);
}

// Row 0x100 sends at 0 and 100, and ends at 200. Row 0x200 sends at 200 and ends at 250, where the
// second pass starts with 0x100 at 250 and 350. Then 0x200 sends at 450, and the mode ends at 500,
// one interval after the last frame.
TEST_F(EngineTest, ListOfTwoRowsTwoPasses)
{
    const std::vector<t_TxDataInfo> rows{Rec(0x100, 2, 100), Rec(0x200, 1, 50)};
    ASSERT_TRUE(engine.StartList(rows, 2));
    EXPECT_EQ(engine.Mode(), SendMode::List);
    RunTo(490);
    EXPECT_EQ(engine.Mode(), SendMode::List);
    RunTo(500);
    EXPECT_EQ(out.Times(), (std::vector<int>{0, 100, 200, 250, 350, 450}));
    EXPECT_EQ(out.Ids(), (std::vector<uint32_t>{0x100, 0x100, 0x200, 0x100, 0x100, 0x200}));
    EXPECT_EQ(engine.Mode(), SendMode::Idle);
    EXPECT_EQ(host.stateChanges.load(), 1);
}

TEST_F(EngineTest, ListPassRestartsEveryRowFromItsEnteredValues)
{
    t_TxDataInfo r = Rec(0x10, 2, 10);
    r.IdInc = 1;
    // A pass count of 0 repeats without end. Each pass starts the row again from 0x10 rather than
    // going on from 0x12.
    ASSERT_TRUE(engine.StartList({r}, 0));
    RunTo(40);
    // Passes of 0x10, 0x11 repeat without end.
    EXPECT_EQ(out.Ids(), (std::vector<uint32_t>{0x10, 0x11, 0x10, 0x11, 0x10}));
    EXPECT_EQ(engine.Mode(), SendMode::List);
}

// Row 1 has no frame limit, so the list never reaches row 2. Over 1000 ms that gives 100 tick
// frames plus the press frame, 101 in all.
TEST_F(EngineTest, ListRowWithoutFrameLimitNeverPassesOn)
{
    ASSERT_TRUE(engine.StartList({Rec(1, 0, 10), Rec(2, 1, 10)}, 1));
    RunTo(1000);
    EXPECT_EQ(out.sent.size(), 101u);
    EXPECT_EQ(out.Ids().back(), 1u);
}

// Only rows 1 and 3 are selected, so the current row starts at 1. Each one-frame row ends one
// interval (30 ms) after its frame, and the next selected row sends on that same tick. With a pass
// count of 0 this runs until StopAllSending.
TEST_F(EngineTest, SelectedRowsOneAndThreeRepeatUntilStopped)
{
    std::vector<t_TxDataInfo> rows;
    for (uint32_t i = 0; i < 5; ++i)
        rows.push_back(Rec(i, 1, 30));
    Select({0, 1, 0, 1, 0});
    ASSERT_TRUE(engine.StartSelected(rows, 0));
    EXPECT_EQ(engine.CurrentRow(), 1);
    RunTo(120);
    EXPECT_EQ(out.Ids(), (std::vector<uint32_t>{1, 3, 1, 3, 1}));
    EXPECT_EQ(out.Times(), (std::vector<int>{0, 30, 60, 90, 120}));
    engine.StopAllSending();
    EXPECT_EQ(engine.Mode(), SendMode::Idle);
}

// Row 0 has no frame limit, so it never finishes and never hands over to row 1. While it is
// deselected it sends nothing from 30 to 100. Once selected again it sends at 110.
TEST_F(EngineTest, DeselectingTheCurrentRowHoldsItsFramesUntilSelectedAgain)
{
    const std::vector<t_TxDataInfo> rows{Rec(0, 0, 10), Rec(1, 0, 10)};
    Select({1, 0});
    ASSERT_TRUE(engine.StartSelected(rows, 0));
    RunTo(20);
    Select({0, 1});
    RunTo(100);
    EXPECT_EQ(out.Times(), (std::vector<int>{0, 10, 20}));
    Select({1, 1});
    RunTo(110);
    EXPECT_EQ(out.Times().back(), 110);
    EXPECT_EQ(engine.Mode(), SendMode::Selected);
}

// Row 0 sends at 0 and row 1 at 10. Row 1 would have finished at 20, but it is deselected at 10,
// so nothing more goes out until it is selected again at 310.
TEST_F(EngineTest, EmptySelectionKeepsTheModeOnWithoutFramesUntilTheCurrentRowIsSelected)
{
    const std::vector<t_TxDataInfo> rows{Rec(0, 1, 10), Rec(1, 1, 10), Rec(2, 1, 10)};
    Select({1, 1, 0});
    ASSERT_TRUE(engine.StartSelected(rows, 0));
    RunTo(10);
    EXPECT_EQ(out.Ids(), (std::vector<uint32_t>{0, 1}));
    Select({0, 0, 0});
    RunTo(200);
    // Another row selected does not move the current row (1) on.
    Select({1, 0, 0});
    RunTo(300);
    EXPECT_EQ(out.sent.size(), 2u);
    EXPECT_EQ(engine.Mode(), SendMode::Selected);
    // Row 1 again: it finishes, the pass ends, the next pass starts at row 0.
    Select({1, 1, 0});
    RunTo(310);
    EXPECT_EQ(out.Ids(), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(engine.Passes(), 1u);
}

// Starting at row 1 with one pass, id 7 goes out at 0. The mode holds through 40 and ends at 50,
// its 50 ms interval after that frame.
TEST_F(EngineTest, OneSelectedRowOnePassEndsOneIntervalLater)
{
    Select({0, 1});
    ASSERT_TRUE(engine.StartSelected({Rec(0, 1, 10), Rec(7, 1, 50)}, 1));
    RunTo(40);
    EXPECT_EQ(engine.Mode(), SendMode::Selected);
    RunTo(50);
    EXPECT_EQ(out.Ids(), std::vector<uint32_t>{7});
    EXPECT_EQ(engine.Mode(), SendMode::Idle);
}

TEST_F(EngineTest, SelectionShorterThanTheListCountsAsNotSelected)
{
    Select({1});
    ASSERT_TRUE(engine.StartSelected({Rec(0, 1, 10), Rec(1, 1, 10)}, 0));
    // The empty selection deselects row 0 after its press frame, so no tick sends. The mode stays
    // Selected, which makes the later StartSelected fail.
    Select({});
    RunTo(100);
    EXPECT_EQ(out.sent.size(), 1u);
    EXPECT_FALSE(engine.StartSelected({Rec(0, 1, 10)}, 0));  // not idle
}

TEST_F(EngineTest, StartsThatDoNotHappen)
{
    // StartSelected with no selected row returns false, and so does StartList with no rows.
    // Neither sends a frame.
    Select({0, 0});
    EXPECT_FALSE(engine.StartSelected({Rec(0, 1, 10), Rec(1, 1, 10)}, 0));
    EXPECT_FALSE(engine.StartList({}, 1));
    EXPECT_TRUE(out.sent.empty());

    // Another mode runs: a start changes nothing.
    engine.SendNow(Rec(1, 0, 10));
    // While a periodic send runs, both StartList and a second SendNow are refused. Only the first
    // press's id 1 goes out.
    EXPECT_FALSE(engine.StartList({Rec(2, 1, 10)}, 1));
    engine.SendNow(Rec(3, 0, 10));
    EXPECT_EQ(out.Ids(), std::vector<uint32_t>{1});
    EXPECT_EQ(engine.Mode(), SendMode::Periodic);
}

TEST_F(EngineTest, TimerThatDoesNotStartLeavesTheModeIdleWithTheBox)
{
    // Any start result below 1 leaves the fake timer stopped. Each of the three starts still sends
    // its first frame, shows kTimerStartFailed once and leaves the mode Idle.
    timer.startResult = -1;
    engine.SendNow(Rec(1, 0, 10));
    EXPECT_EQ(engine.Mode(), SendMode::Idle);
    EXPECT_FALSE(engine.StartList({Rec(1, 1, 10)}, 1));
    Select({1});
    EXPECT_FALSE(engine.StartSelected({Rec(1, 1, 10)}, 1));
    EXPECT_EQ(host.messages, std::vector<std::string>(3, morvatel::text::kTimerStartFailed));
    // Each press's first frame went out all the same.
    EXPECT_EQ(out.sent.size(), 3u);
}

TEST(SendButtonsTest, CaptionsAndEnabledButtonsPerMode)
{
    struct Case {
        SendMode mode;
        tSendButtons want;
    };
    const Case cases[] = {
        {SendMode::Idle, {false, false, false, true, true, true, true}},
        {SendMode::Periodic, {true, false, false, true, false, false, true}},
        {SendMode::List, {false, true, false, false, true, false, false}},
        {SendMode::Selected, {false, false, true, false, false, true, false}},
    };
    // The cast makes a failing case print the mode's number.
    for (const Case& c : cases)
        EXPECT_EQ(SendButtonStates(c.mode), c.want) << static_cast<int>(c.mode);
}

// ---- SendOneFrame ----------------------------------------------------------------

class FrameSenderTest : public ::testing::Test {
protected:
    FakeDevice dev;
    StoreTraceSink sink;
    std::atomic<bool> pause{false};
    std::atomic<bool> showSent{true};
    // The sender holds pause and showSent so that a test can flip them after construction. The
    // next test shows each change taking effect on the following SendOneFrame.
    CFrameSender sender{dev, sink, pause, showSent};

    // This uses EXPECT, not ASSERT, so a wrong row count is reported but item 0 is still read.
    CBUSTraceItem OnlyRow()
    {
        CBUSTraceItem row;
        EXPECT_EQ(sink.store.GetCount(), 1);
        sink.store.GetItem(0, row);
        return row;
    }
};

TEST_F(FrameSenderTest, ThreeTriesWithoutADeviceAndNothingElse)
{
    // A failing transmit is tried three times in all. SendOneFrame then returns -1 and leaves no
    // row and nothing queued.
    dev.transmitResult = -1;
    t_TxDataInfo r = Rec(0x123, 1, 10);
    r.Reset();
    EXPECT_EQ(sender.SendOneFrame(r), -1);
    EXPECT_EQ(dev.LogCopy(), std::vector<std::string>(3, "transmit"));
    EXPECT_EQ(sink.store.GetCount(), 0);
    EXPECT_EQ(sink.queued.load(), 0);
}

TEST_F(FrameSenderTest, PausedOrSentHiddenStillSendsButAddsNoRow)
{
    t_TxDataInfo r = Rec(0x123, 1, 10);
    r.Reset();
    // Both the paused state and the hidden-sent state still transmit and return 1. They only
    // suppress the trace row and the queue.
    pause = true;
    EXPECT_EQ(sender.SendOneFrame(r), 1);
    pause = false;
    showSent = false;
    EXPECT_EQ(sender.SendOneFrame(r), 1);
    EXPECT_EQ(dev.Transmitted().size(), 2u);
    EXPECT_EQ(sink.store.GetCount(), 0);
    EXPECT_EQ(sink.queued.load(), 0);
}

TEST_F(FrameSenderTest, ExtendedRemoteRowIsBlueSentAndQueued)
{
    t_TxDataInfo r = Rec(0x1FFFFFFF, 1, 10, 1, 3);
    r.Format = 1;
    r.Data = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
    r.Reset();
    // 0xFFFFFFFF masked to the 29 bits of type 1 gives the 0x1FFFFFFF checked below.
    r.CurId = 0xFFFFFFFF;  // masked by the type on the way out
    EXPECT_EQ(sender.SendOneFrame(r), 1);
    const tCanMsg m = dev.Transmitted().at(0);
    EXPECT_EQ(m.ID, 0x1FFFFFFFu);
    EXPECT_EQ(m.IDE, 4);
    EXPECT_EQ(m.RTR, 2);
    EXPECT_EQ(m.DLC, 3);
    EXPECT_EQ(m.Data[3], 0x44);  // the data go out as parsed
    const CBUSTraceItem row = OnlyRow();
    EXPECT_EQ(row.Direction, "发送");
    EXPECT_EQ(row.Sent, 1);
    EXPECT_EQ(row.Id, "0x1FFFFFFF");
    EXPECT_EQ(row.Type, "扩展帧");
    EXPECT_EQ(row.Format, "远程帧");
    EXPECT_EQ(row.Dlc, "3");
    // The row shows only DLC (3) bytes, each followed by a space, even though four data bytes were
    // set.
    EXPECT_EQ(row.Data, "11 22 33 ");
    EXPECT_FALSE(row.Index.empty());
    EXPECT_EQ(sink.queued.load(), 1);
}

TEST_F(FrameSenderTest, StoredLengthAboveEightShowsTheShownLength)
{
    struct Case {
        uint8_t dlc;
        const char* shownDlc;
        const char* shownData;
    };
    // The device receives the stored DLC unchanged. The row shows 0x0C as 8 with all eight bytes,
    // while 0x10 and 0 show as 0 with no data.
    for (const Case& c : {Case{0x0C, "8", "01 02 03 04 05 06 07 08 "}, Case{0x10, "0", ""}, Case{0, "0", ""}}) {
        t_TxDataInfo r = Rec(0x800, 1, 10, 0, c.dlc);
        r.Data = {1, 2, 3, 4, 5, 6, 7, 8};
        r.Reset();
        // Clearing the store before each case lets OnlyRow find exactly one row.
        sink.store.Clear();
        ASSERT_EQ(sender.SendOneFrame(r), 1);
        EXPECT_EQ(dev.Transmitted().back().DLC, c.dlc);
        const CBUSTraceItem row = OnlyRow();
        EXPECT_EQ(row.Id, "0x00000000");  // 0x800 masked to 11 bits
        EXPECT_EQ(row.Type, "标准帧");
        EXPECT_EQ(row.Format, "数据帧");
        EXPECT_EQ(row.Dlc, c.shownDlc);
        EXPECT_EQ(row.Data, c.shownData);
    }
}

// ---- The stop against the real timer ------------------------------------------------

// A device whose transmit blocks until the test lets it go.
class BlockingDevice : public FakeDevice {
public:
    // Only one transmit blocks. It marks blocked, wakes the waiting test, sleeps until released is
    // set, and then clears blockNext. Every transmit, the blocked one included, adds to count, and
    // m guards all the fields.
    int Transmit(const tCanMsg& msg) override
    {
        std::unique_lock lock(m);
        if (blockNext) {
            blocked = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
            blockNext = false;
        }
        ++count;
        (void)msg;
        return 1;
    }
    std::mutex m;
    std::condition_variable cv;
    bool blockNext = false;
    bool blocked = false;
    bool released = false;
    int count = 0;
};

// The engine over the real timer thread and the frame path.
class StopAllSendingTest : public ::testing::Test {
protected:
    BlockingDevice dev;
    StoreTraceSink sink;
    std::atomic<bool> pause{false}, showSent{true};
    CFrameSender sender{dev, sink, pause, showSent};
    // A real timer thread drives the engine, so ticks run on another thread. The test synchronizes
    // with them only through dev.m and the engine's own calls.
    CMSSendTimer timer;
    FakeSendHost host;
    CSendEngine engine{sender, timer, host};
};

TEST_F(StopAllSendingTest, WaitsForATickBlockedInATransmitAndNothingFollows)
{
    // Frames 0 keeps ticks sending. The press frame goes out before blockNext is set, so it does
    // not block.
    engine.SendNow(Rec(1, 0, 10));
    {
        std::lock_guard lock(dev.m);
        dev.blockNext = true;  // a tick's frame, not the one of the press
    }
    {
        std::unique_lock lock(dev.m);
        // This waits until a tick thread is parked inside Transmit. The 5 s limit fails the test
        // instead of hanging it.
        ASSERT_TRUE(dev.cv.wait_for(lock, std::chrono::seconds(5), [&] { return dev.blocked; }));
    }

    std::atomic<bool> returned{false};
    // StopAllSending runs on its own thread because it is expected to block until the parked tick
    // returns.
    std::thread stopper([&] {
        engine.StopAllSending();
        returned = true;
    });
    // The stop ends the mode at once, then waits for the blocked tick.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The mode must turn Idle while the stop is still waiting. The loop polls every 5 ms for up to
    // a minute.
    while (engine.Mode() != SendMode::Idle && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(engine.Mode(), SendMode::Idle);
    EXPECT_FALSE(returned.load()) << "the stop returned while a tick was still transmitting";
    {
        std::lock_guard lock(dev.m);
        dev.released = true;
    }
    dev.cv.notify_all();
    stopper.join();
    EXPECT_TRUE(returned.load());

    int after = 0;
    {
        std::lock_guard lock(dev.m);
        after = dev.count;
    }
    // Over 60 ms, six 10 ms ticks would have sent frames if the timer had kept running, so an
    // unchanged count shows none did.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    std::lock_guard lock(dev.m);
    EXPECT_EQ(dev.count, after) << "a transmit followed the stop";
}

TEST_F(StopAllSendingTest, JoinsTheTimerAlsoWhenTheModeEndedByItself)
{
    // Two frames, 10 ms apart, end the mode without help. The loops poll every 5 ms for up to
    // 12000 rounds, 60 s, waiting for the state change.
    engine.SendNow(Rec(1, 2, 10));
    for (int i = 0; i < 12000 && host.stateChanges.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(host.stateChanges.load(), 1);
    EXPECT_EQ(engine.Mode(), SendMode::Idle);
    engine.StopAllSending();  // idle already: joins the finished timer thread
    engine.SendNow(Rec(2, 2, 10));  // and a new start works
    for (int i = 0; i < 12000 && host.stateChanges.load() == 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(dev.m);
    // Each of the two sends put two frames through the device, 2 + 2 = 4.
    EXPECT_EQ(dev.count, 4);
}

}  // namespace
