// Whole transfers through the real library to the emulated adapter, with the
// connection lent to the engine and taken back the way the dialogs do it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connection.h"
#include "pexadrindevicecalls.h"
#include "pexadrinupdatecalls.h"
#include "testsupport.h"
#include "updatesupport.h"
#include "usbemu.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Collects, in log order, every command the emulated adapter 0 has logged whose first byte is
// code, copying each at the length usbemu_log_get reports; entries of length 0 or less are
// skipped.
std::vector<Bytes> CommandsOf(uint8_t code)
{
    std::vector<Bytes> out;
    const int n = usbemu_log_count(0);
    for (int i = 0; i < n; ++i) {
        uint8_t buf[80];
        const int len = usbemu_log_get(0, i, buf, sizeof buf);
        if (len > 0 && buf[0] == code)
            out.emplace_back(buf, buf + len);
    }
    return out;
}

// Polls pred every 2 ms until it holds, and returns false once the deadline has passed. pred is
// tried before any sleep, so a condition that already holds returns at once. The default wait is
// 60 s.
template <class Pred>
bool WaitFor(Pred pred, int ms = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Members are built in declaration order, so dev, host, the sinks and pause exist before conn
// takes them, and conn is destroyed before any of them.
class UpdateDeviceTest : public ::testing::Test {
protected:
    UpdateTempDir dir;
    FakeHost host;
    PexadrinDeviceCalls dev;
    StoreTraceSink trace;
    StoreErrSink errs;
    std::atomic<bool> pause{false};
    CConnectionController conn{dev, host, trace, errs, pause};
    RecordingObserver obs;

    void SetUp() override
    {
        CAN_USB_CloseDevice();
        // The emulator is reset and given a 150 ms restart after the device is closed, so no
        // earlier test's settings or open session carry over.
        usbemu_reset();
        usbemu_set_restart_ms(0, 150);
        conn.OnConnectDevice();
        ASSERT_TRUE(conn.IsConnected());
        // Cleared after connecting, so the command log holds only what the test itself causes.
        usbemu_log_clear(0);
    }
    void TearDown() override
    {
        conn.Shutdown();
        CAN_USB_CloseDevice();
    }

    // What a dialog does: lend, start, wait for the end, stop the worker,
    // close the session, 50 ms, reconnect.
    tUpdateEvent Run(CUpdateEngine& engine, const Bytes& file)
    {
        engine.SetKeyFile(dir.KeyFile());
        engine.SetNotifyWnd(&obs);
        EXPECT_TRUE(engine.LoadFile(dir.Write("image", file)));
        // Lending stops both the receive thread and the status thread, so the engine is the only
        // user of the adapter during the transfer.
        EXPECT_TRUE(conn.LendDevice());
        EXPECT_FALSE(conn.ReceiveThreadRunning());
        EXPECT_FALSE(conn.StatusThreadRunning());
        EXPECT_TRUE(engine.StartUpdate());
        // Waits for one end event within 20 s; that end is then the last entry of the event list,
        // which the function returns.
        EXPECT_TRUE(obs.WaitEnd(1, 20000));
        engine.StopUpdate();
        conn.CloseDeviceSession();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        conn.ReconnectDevice();
        return obs.Events().back();
    }

    // The connection is back: both threads run and a frame reaches the trace.
    void ExpectReceivingAgain()
    {
        ASSERT_TRUE(conn.IsConnected());
        EXPECT_FALSE(conn.IsLent());
        EXPECT_TRUE(conn.ReceiveThreadRunning());
        EXPECT_TRUE(conn.StatusThreadRunning());
        // Two further stream reads show the receive loop polling again before a frame is injected,
        // so the trace count checks that one frame alone. The injected frame has id 0x321 and two
        // data bytes.
        const long reads = usbemu_stream_read_count(0);
        ASSERT_TRUE(WaitFor([&] { return usbemu_stream_read_count(0) >= reads + 2; }));
        const int before = trace.store.GetCount();
        usbemu_frame f{0x321, 0, 0, 2, {0xAB, 0xCD}};
        usbemu_inject_frames(0, &f, 1);
        EXPECT_TRUE(WaitFor([&] { return trace.store.GetCount() == before + 1; }));
    }

    // Steps of the update blocks with this command code, and the data they carried.
    static std::vector<int> Steps(uint8_t code, Bytes* data = nullptr)
    {
        // Each update command is 63 bytes. Byte 1 holds the step, and for a data block (step 3)
        // byte 6 holds the length of the data that starts at byte 7.
        std::vector<int> steps;
        for (const Bytes& c : CommandsOf(code)) {
            EXPECT_EQ(c.size(), 63u);
            steps.push_back(c[1]);
            if (data && c[1] == 3)
                data->insert(data->end(), c.begin() + 7, c.begin() + 7 + c[6]);
        }
        return steps;
    }
};

std::vector<int> ExpectedSteps(int dataBlocks)
{
    // Start 1 and size 2, then one 3 per data block, then checksum 4 and finish 5. For example,
    // ExpectedSteps(2) gives {1, 2, 3, 3, 4, 5}.
    std::vector<int> s{1, 2};
    s.insert(s.end(), static_cast<std::size_t>(dataBlocks), 3);
    s.insert(s.end(), {4, 5});
    return s;
}

TEST_F(UpdateDeviceTest, DeviceSoftwareThroughTwoRestartsAndTheConnectionBack)
{
    CDevSoftUpgrade engine;
    const Bytes file = PatternBytes(1000);
    const tUpdateEvent end = Run(engine, file);
    EXPECT_EQ(end.kind, UpdateEventKind::Finished);
    EXPECT_EQ(end.status, "软件更新结束");
    Bytes data;
    // Device software commands start with 0x80. The 1000 bytes go as 17 blocks of 56 and one of
    // 48, hence 18 data steps, and their joined data equals the image as sent.
    EXPECT_EQ(Steps(0x80, &data), ExpectedSteps(18));
    EXPECT_EQ(data, ImageAsSent(file, 1000));
    int last = 0;
    for (const auto& e : obs.Events())
        if (e.kind == UpdateEventKind::Progress) last = e.percent;
    EXPECT_EQ(last, 100);
    ExpectReceivingAgain();
}

TEST_F(UpdateDeviceTest, SlowRestartWithinTheWait)
{
    // The restart is stretched from 150 ms to 1000 ms, and the transfer must still finish.
    usbemu_set_restart_ms(0, 1000);
    CDevSoftUpgrade engine;
    EXPECT_EQ(Run(engine, PatternBytes(100)).kind, UpdateEventKind::Finished);
    ExpectReceivingAgain();
}

TEST_F(UpdateDeviceTest, FirmwareRefusedAtADataBlockAbortsAndTheConnectionComesBack)
{
    usbemu_set_update_reply(0, 3, USBEMU_UPDATE_REFUSE);
    CDevFwUpgrade engine;
    const tUpdateEvent end = Run(engine, PatternBytes(100));
    EXPECT_EQ(end.kind, UpdateEventKind::Aborted);
    EXPECT_EQ(end.status, "软件更新终止");
    // Firmware commands start with 0x81. Refusing step 3 stops the log at the first data block, so
    // the steps are {1, 2, 3}.
    EXPECT_EQ(Steps(0x81), (std::vector<int>{1, 2, 3}));
    ExpectReceivingAgain();
}

TEST_F(UpdateDeviceTest, WrongAnswersAbort)
{
    for (int mode : {USBEMU_UPDATE_SILENT, USBEMU_UPDATE_WRONG_CODE, USBEMU_UPDATE_WRONG_STEP, USBEMU_UPDATE_SHORT}) {
        SCOPED_TRACE(mode);
        // Acceptance is set first and the mode then goes on the size block (step 2). Each
        // iteration's transfer therefore stops there, and the log, cleared per iteration, shows
        // {1, 2}.
        usbemu_set_update_reply(0, 0, USBEMU_UPDATE_ACCEPT);
        usbemu_set_update_reply(0, 2, mode);
        usbemu_log_clear(0);
        CDevFwUpgrade engine;
        RecordingObserver fresh;
        engine.SetKeyFile(dir.KeyFile());
        engine.SetNotifyWnd(&fresh);
        ASSERT_TRUE(engine.LoadFile(dir.Write("f", PatternBytes(50))));
        ASSERT_TRUE(conn.LendDevice());
        ASSERT_TRUE(engine.StartUpdate());
        ASSERT_TRUE(fresh.WaitEnd(1, 10000));
        engine.StopUpdate();
        EXPECT_EQ(fresh.Events().back().kind, UpdateEventKind::Aborted);
        EXPECT_EQ(Steps(0x81), (std::vector<int>{1, 2}));
        // Unlike Run, there is no 50 ms pause before reconnecting.
        conn.CloseDeviceSession();
        conn.ReconnectDevice();
        ASSERT_TRUE(conn.IsConnected());
    }
}

TEST_F(UpdateDeviceTest, TheShippedKeySettingsAreReadable)
{
    // The build places the key settings beside the programs.
    const std::string shipped = std::string(CAT_BIN_DIR) + "/AppInfo/ImageKey.ini";
    tImageCipherKey k;
    std::string bad;
    // CAT_BIN_DIR comes from the build. On failure the message shows the path and the name of the
    // value that could not be read.
    ASSERT_TRUE(LoadImageCipherKey(shipped, k, bad)) << shipped << ": " << bad;
}

}  // namespace
