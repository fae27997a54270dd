/*
 * Tests the receive and status work of the connection. ReceiveBatch, called directly with a fixed
 * buffer and pause flag, turns received frames into trace rows; during a detection it hands the
 * marker frame to the parameter dialog instead. StatusPoll turns the device's error word into
 * error rows, or into a device-lost post when the read fails. The controller's receive and status
 * threads are then started and stopped for real. The thread tests poll with short sleeps until the
 * expected counts appear.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connection.h"
#include "testsupport.h"

namespace {

class ReceiveBatchTest : public ::testing::Test {
protected:
    TempAppDir app;
    FakeHost host;
    QueuePoster poster;
    FakeDevice dev;
    // No init record is passed, as these tests never load the record into one.
    CSetParamLogic dlg{dev, host, poster, app.Ini(), nullptr};
    StoreTraceSink sink;
    std::atomic<bool> pause{false};
    std::array<tCanMsg, kReceiveBatch> buf{};
    CBUSTraceItem row;

    // Returns the number of frames read, whether or not rows were stored; row is reused for every
    // frame.
    int Batch() { return ReceiveBatch(dev, buf.data(), pause, &dlg, sink, row); }
    CBUSTraceItem Row(int i)
    {
        CBUSTraceItem r;
        EXPECT_EQ(sink.store.GetItem(i, r), i);
        return r;
    }
    void StartDetection()
    {
        dlg.OnShowWindow(true, false);
        dev.detectResults = {3};
        dlg.OnDetectBaudRate();
        ASSERT_TRUE(dlg.IsDetecting());
    }
};

TEST_F(ReceiveBatchTest, MarkerWhileDetectingGoesToTheDialogNotTheTrace)
{
    StartDetection();
    // Only the marker between the two ordinary frames stays out of the store and the save queue.
    dev.QueueFrames({Frame(0x100, 0, 0, 1, {0x11}), MarkerFrame(0x55, 3, 2, 0x002C), Frame(0x200, 0, 0, 1, {0x22})});
    EXPECT_EQ(Batch(), 3);
    ASSERT_EQ(sink.store.GetCount(), 2);
    EXPECT_EQ(Row(0).Id.view(), "0x00000100");
    EXPECT_EQ(Row(1).Id.view(), "0x00000200");
    EXPECT_EQ(sink.queued.load(), 2);
    poster.RunAll();
    ASSERT_EQ(dlg.Controls().rows.size(), 1u);
    EXPECT_EQ(dlg.Controls().rows[0], (tDetectRow{"100.000Kbps", "02C", "4", "3"}));

    // A second marker after the result is an ordinary frame.
    dev.QueueFrames({MarkerFrame(0x55, 3, 2, 0x002C)});
    Batch();
    EXPECT_EQ(sink.store.GetCount(), 3);
}

TEST_F(ReceiveBatchTest, MarkerOutsideDetectionIsAnOrdinaryRow)
{
    // Outside detection the marker is listed. The all-ones IDE and RTR read as extended and
    // remote, DLC 0xFF shows as 8, and the data reads 01 02 03 00 2C as MarkerFrame lays it out.
    dev.QueueFrames({MarkerFrame(0x01, 3, 2, 0x002C)});
    Batch();
    ASSERT_EQ(sink.store.GetCount(), 1);
    const CBUSTraceItem r = Row(0);
    EXPECT_EQ(r.Direction.view(), "接收");
    EXPECT_EQ(r.Id.view(), "0xFFFFFFFF");
    EXPECT_EQ(r.Type.view(), "扩展帧");
    EXPECT_EQ(r.Format.view(), "远程帧");
    EXPECT_EQ(r.Dlc.view(), "8");
    EXPECT_EQ(r.Data.view(), "01 02 03 00 2C FF FF FF ");
    EXPECT_EQ(r.Sent, 0);
}

TEST_F(ReceiveBatchTest, RowTexts)
{
    // IDE 4 and RTR 2 count as set while RTR 0x80 does not, so the flags are not read as plain
    // non-zero values. DLC 0x0F shows as 8, and DLC 0 gives empty data.
    dev.QueueFrames({Frame(0x7FF, 0, 0x80, 0x0F, {1, 2, 3, 4, 5, 6, 7, 8}), Frame(0x1ABCDEF, 4, 2, 0)});
    Batch();
    const CBUSTraceItem a = Row(0), b = Row(1);
    EXPECT_EQ(a.Type.view(), "标准帧");
    EXPECT_EQ(a.Format.view(), "数据帧");  // RTR 0x80 is a data frame
    EXPECT_EQ(a.Dlc.view(), "8");
    EXPECT_EQ(a.Data.view(), "01 02 03 04 05 06 07 08 ");
    EXPECT_EQ(b.Id.view(), "0x01ABCDEF");
    EXPECT_EQ(b.Type.view(), "扩展帧");
    EXPECT_EQ(b.Format.view(), "远程帧");
    EXPECT_EQ(b.Dlc.view(), "0");
    EXPECT_EQ(b.Data.view(), "");
}

TEST_F(ReceiveBatchTest, PausedBatchDropsItsRowsButAMarkerStillEndsTheDetection)
{
    pause = true;
    dev.QueueFrames({Frame(0x100, 0, 0, 0), MarkerFrame(0, 3, 2, 0x2C)});
    // Both frames are read even though the batch is paused.
    EXPECT_EQ(Batch(), 2);
    EXPECT_EQ(sink.store.GetCount(), 0);  // not detecting: the marker is an ordinary, dropped frame

    StartDetection();
    dev.QueueFrames({Frame(0x100, 0, 0, 0), MarkerFrame(0, 3, 2, 0x2C), Frame(0x200, 0, 0, 0)});
    EXPECT_EQ(Batch(), 3);
    // Paused rows are neither stored nor queued, yet the marker still ends the detection and posts
    // its row.
    EXPECT_EQ(sink.store.GetCount(), 0);
    EXPECT_EQ(sink.queued.load(), 0);
    EXPECT_FALSE(dlg.IsDetecting());
    poster.RunAll();
    ASSERT_EQ(dlg.Controls().rows.size(), 1u);
    EXPECT_EQ(dlg.Controls().rows[0], (tDetectRow{"100.000Kbps", "02C", "4", "3"}));
    EXPECT_FALSE(dlg.Controls().detecting);
    pause = false;
    EXPECT_EQ(Batch(), 0);  // nothing left in the library
}

TEST_F(ReceiveBatchTest, PauseDuringBatchDropsTheRest)
{
    // Setting pause after the first stored row makes the batch drop the other two, though all
    // three are read.
    sink.afterAdd = [this](CBUSTraceItem&) { pause = true; };
    dev.QueueFrames({Frame(1, 0, 0, 0), Frame(2, 0, 0, 0), Frame(3, 0, 0, 0)});
    EXPECT_EQ(Batch(), 3);
    EXPECT_EQ(sink.store.GetCount(), 1);
}

TEST_F(ReceiveBatchTest, AtMostTwoHundredFramesPerCall)
{
    // 450 frames take three calls of 200, 200 and 50, since kReceiveBatch is 200.
    std::vector<tCanMsg> frames(450, Frame(5, 0, 0, 0));
    dev.QueueFrames(frames);
    EXPECT_EQ(Batch(), 200);
    EXPECT_EQ(Batch(), 200);
    EXPECT_EQ(Batch(), 50);
    EXPECT_EQ(sink.store.GetCount(), 450);
}

struct ErrCase {
    uint32_t word;
    const char* level;
    const char* type;
    const char* text;
};

TEST(StatusPoll, ErrorWordsBecomeRows)
{
    // Worked: bits 0 to 2 pick the level, with bit 2 winning over the others (0x56, 0x75). Bits 4
    // to 6 pick the type, where 7 gives the same text as 0. The top byte is the receive count and
    // the next byte the send count, so 0x08100061 gives 8 and 16.
    const ErrCase cases[] = {
        {0x08100061u, "错误警告", "CRC校验错误", "接收错误计数：8，发送错误计数：16"},
        {0x00000075u, "总线关闭", "没有错误", "接收错误计数：0，发送错误计数：0"},
        {0x00000002u, "错误超限", "没有错误", "接收错误计数：0，发送错误计数：0"},
        {0xFF000010u, "", "总线堵塞", "接收错误计数：255，发送错误计数：0"},
        {0x00010020u, "", "帧结构错误", "接收错误计数：0，发送错误计数：1"},
        {0x00000030u, "", "应答错误", "接收错误计数：0，发送错误计数：0"},
        {0x00000040u, "", "位接收错误", "接收错误计数：0，发送错误计数：0"},
        {0x00000056u, "总线关闭", "总线失去仲裁", "接收错误计数：0，发送错误计数：0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        FakeDevice dev;
        FakeHost host;
        StoreErrSink errs;
        tCanStatus st{};
        CBUSErrItem row;
        dev.esr = c.word;
        // The last argument is the connection number a lost device is posted with.
        StatusPoll(dev, st, host, errs, row, 7);
        ASSERT_EQ(errs.store.GetCount(), 1);
        CBUSErrItem got;
        errs.store.GetItem(0, got);
        EXPECT_EQ(got.ErrLevel.view(), c.level);
        EXPECT_EQ(got.ErrType.view(), c.type);
        EXPECT_EQ(got.ErrText.view(), c.text);
        EXPECT_EQ(host.deviceLostPosts.load(), 0);
    }
}

TEST(StatusPoll, ZeroWordShortReplyAndFailedRead)
{
    FakeDevice dev;
    FakeHost host;
    StoreErrSink errs;
    tCanStatus st{};
    CBUSErrItem row;
    dev.esr = 0;
    StatusPoll(dev, st, host, errs, row, 7);
    dev.esr = 0x61;
    dev.statusResult = 0;  // short reply: record not filled
    // st still holds ESR 0 from the poll before, so no row appears although esr is 0x61.
    StatusPoll(dev, st, host, errs, row, 7);
    EXPECT_EQ(errs.store.GetCount(), 0);
    EXPECT_EQ(host.deviceLostPosts.load(), 0);
    // A negative result posts the loss on every poll and adds no row.
    dev.statusResult = -1;
    StatusPoll(dev, st, host, errs, row, 7);
    StatusPoll(dev, st, host, errs, row, 7);
    EXPECT_EQ(host.deviceLostPosts.load(), 2);
    EXPECT_EQ(host.lastLostConnection.load(), 7u);  // the poll's connection
    EXPECT_EQ(errs.store.GetCount(), 0);
}

TEST(StatusThread, RepeatsNonZeroWordAndKeepsPostingLossUntilStopped)
{
    FakeDevice dev;
    FakeHost host;
    StoreTraceSink trace;
    StoreErrSink errs;
    std::atomic<bool> pause{false};
    CConnectionController conn(dev, host, trace, errs, pause);
    dev.esr = 0x00000001u;
    ASSERT_TRUE(conn.StartStatusThread());
    EXPECT_FALSE(conn.StartStatusThread());  // one thread only
    // The same non-zero word is added again on each poll, so it takes three polls to reach three
    // rows.
    while (errs.store.GetCount() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dev.statusResult = -19;
    while (host.deviceLostPosts.load() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The stop returns only after the thread has ended, so the post count cannot move afterwards.
    EXPECT_TRUE(conn.StopStatusThread());
    const int posts = host.deviceLostPosts.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(host.deviceLostPosts.load(), posts);  // nothing after the stop returned
    EXPECT_FALSE(conn.StopStatusThread());
}

TEST(ReceiveThread, StartAndStopSwitchPauseOff)
{
    FakeDevice dev;
    FakeHost host;
    StoreTraceSink trace;
    StoreErrSink errs;
    std::atomic<bool> pause{true};
    host.pauseFlag = &pause;
    CConnectionController conn(dev, host, trace, errs, pause);
    // Starting the receive thread switches trace pause off through the host.
    ASSERT_TRUE(conn.StartReceiveThread());
    EXPECT_FALSE(pause.load());
    EXPECT_EQ(host.pauseOffCount, 1);
    dev.QueueFrames({Frame(1, 0, 0, 0), Frame(2, 0, 0, 0)});
    while (trace.store.GetCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    pause = true;
    // Stopping switches pause off again, and the count shows it went through the host.
    EXPECT_TRUE(conn.StopReceiveThread());
    EXPECT_FALSE(pause.load());
    EXPECT_EQ(host.pauseOffCount, 2);
    EXPECT_FALSE(conn.StopReceiveThread());
    EXPECT_EQ(host.pauseOffCount, 2);  // nothing changes when none ran
}

}  // namespace
