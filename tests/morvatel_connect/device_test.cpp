// The connection, its threads and the bit-timing dialog over the real device
// library and the emulated adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connection.h"
#include "pexadrindevicecalls.h"
#include "testsupport.h"
#include "usbemu.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The real library calls, watched: no poll may be in flight and no polling
// thread may exist when the device is closed.
class CheckedDevice : public PexadrinDeviceCalls {
public:
    // Set by the fixture to ask the controller whether either polling thread still exists.
    std::function<bool()> threadsExist;
    // Runs after the real open, so a test can add emulator faults once the device is open.
    std::function<void()> afterOpen;
    // Number of Receive and ReadStatus calls currently inside the library. It is atomic because
    // the polling threads change it while CloseDevice reads it on another thread.
    std::atomic<int> inFlight{0};
    int closesWhileBusy = 0;
    int closes = 0;

    int OpenDevice() override
    {
        const int r = PexadrinDeviceCalls::OpenDevice();
        if (afterOpen)
            afterOpen();
        return r;
    }
    int CloseDevice() override
    {
        ++closes;
        // A close counts as busy if a poll is in flight or a thread exists. The real close still
        // runs so the test can go on.
        if (inFlight.load() != 0 || (threadsExist && threadsExist()))
            ++closesWhileBusy;
        return PexadrinDeviceCalls::CloseDevice();
    }
    int Receive(tCanMsg* msgs, int max) override
    {
        // The count goes up before the library call and down after it, so a close during the call
        // sees it as busy.
        inFlight.fetch_add(1);
        const int r = PexadrinDeviceCalls::Receive(msgs, max);
        inFlight.fetch_sub(1);
        return r;
    }
    int ReadStatus(tCanStatus& s) override
    {
        inFlight.fetch_add(1);
        const int r = PexadrinDeviceCalls::ReadStatus(s);
        inFlight.fetch_sub(1);
        return r;
    }
};

// Copies the emulator's command log for adapter 0, one byte vector per command. A read of zero or
// fewer bytes becomes an empty vector, so positions still match the log.
std::vector<Bytes> Commands()
{
    std::vector<Bytes> out;
    const int n = usbemu_log_count(0);
    for (int i = 0; i < n; ++i) {
        uint8_t buf[80];
        const int len = usbemu_log_get(0, i, buf, sizeof buf);
        out.emplace_back(buf, buf + (len > 0 ? len : 0));
    }
    return out;
}

// Commands with the given first byte, in order.
std::vector<Bytes> CommandsOf(uint8_t code)
{
    // Empty entries are skipped before the first byte is read.
    std::vector<Bytes> out;
    for (auto& c : Commands())
        if (!c.empty() && c[0] == code)
            out.push_back(c);
    return out;
}

// Checks the predicate every 2 ms until it holds or the deadline passes. It returns false on
// timeout, so callers wrap it in ASSERT and do not wait forever.
template <class Pred>
bool WaitFor(Pred pred, int ms = 2000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class DeviceConnectionTest : public ::testing::Test {
protected:
    TempAppDir app;
    FakeHost host;
    QueuePoster poster;
    CheckedDevice dev;
    StoreTraceSink trace;
    StoreErrSink errs;
    std::atomic<bool> pause{false};
    CConnectionController conn{dev, host, trace, errs, pause};
    CSetParamLogic dlg{dev, host, poster, app.Ini(), &conn.InitConfig()};

    void SetUp() override
    {
        // Closes any device left open by an earlier test before resetting the emulator.
        CAN_USB_CloseDevice();
        usbemu_reset();
        conn.SetParamDialog(&dlg);
        dlg.LoadParamData();
        host.pauseFlag = &pause;
        // Lets CheckedDevice ask the controller whether either thread still exists.
        dev.threadsExist = [this] { return conn.ReceiveThreadRunning() || conn.StatusThreadRunning(); };
    }
    void TearDown() override
    {
        conn.Shutdown();
        // Shutdown's own close is checked along with the test's.
        EXPECT_EQ(dev.closesWhileBusy, 0) << "the device was closed while a polling thread ran";
        CAN_USB_CloseDevice();
    }
    void Connect()
    {
        conn.OnConnectDevice();
        ASSERT_TRUE(conn.IsConnected());
        ASSERT_EQ(host.messages, std::vector<std::string>{"成功启动设备!"});
        host.messages.clear();
        // The log is cleared so each test sees only its own commands.
        usbemu_log_clear(0);
        // The library's first stream read throws away what is pending; frames
        // count from its second read on.
        const long reads = usbemu_stream_read_count(0);
        ASSERT_TRUE(WaitFor([&] { return usbemu_stream_read_count(0) >= reads + 2; }));
    }
};

// One connect scenario: the ribbon settings it sets and the exact configuration command bytes
// expected for them.
struct ConfigCase {
    const char* what;
    bool filterOn;
    int type;
    const char* id;
    int resistor;
    int mode;
    Bytes wire;
};

TEST_F(DeviceConnectionTest, ConnectWritesTheConfiguration)
{
    const ConfigCase cases[] = {
        {"standard 123", true, 0, "00000123", 0, 0,
         {0x41, 0, 0, 0, 1, 0x00, 0x00, 0x60, 0x24, 0x06, 0x00, 0xE0, 0xFF, 0, 1, 0, 0x2C, 0, 0, 3, 2, 0}},
        {"extended 123", true, 1, "00000123", 0, 1,
         {0x41, 0, 0, 0, 1, 0x1C, 0x09, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0, 1, 1, 0x2C, 0, 0, 3, 2, 0}},
        {"identifier 0", true, 0, "00000000", 0, 0,
         {0x41, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x2C, 0, 0, 3, 2, 0}},
        {"filter off, 2K", false, 0, "00000123", 5, 2,
         {0x41, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0x2C, 0, 0, 3, 2, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.quickFilter = c.filterOn;
        host.frameType = c.type;
        host.filterIdText = c.id;
        host.resistorIndex = c.resistor;
        host.workMode = c.mode;
        usbemu_log_clear(0);
        conn.OnConnectDevice();  // a second connect closes the first connection
        EXPECT_TRUE(conn.IsConnected());
        // Each connect writes exactly one configuration command.
        const auto cfg = CommandsOf(0x41);
        ASSERT_EQ(cfg.size(), 1u);
        EXPECT_EQ(cfg[0], c.wire);
        // The emulator's work mode follows the ribbon's mode setting.
        EXPECT_EQ(usbemu_work_mode(0), c.mode);
    }
}

TEST_F(DeviceConnectionTest, RefusedConfigurationClosesAgain)
{
    // The fault is set only after the open succeeds, so it is the configuration write that fails.
    dev.afterOpen = [] { usbemu_set_faults(0, USBEMU_WRITE_ZERO); };
    conn.OnConnectDevice();
    EXPECT_EQ(host.messages, std::vector<std::string>{"无法启动设备!"});
    EXPECT_FALSE(conn.IsConnected());
    // The open count of 0 shows the controller closed the device again.
    EXPECT_EQ(usbemu_open_count(0), 0);
    EXPECT_FALSE(conn.ReceiveThreadRunning());
    EXPECT_FALSE(conn.StatusThreadRunning());
}

TEST_F(DeviceConnectionTest, NoAdapterGivesStartFailure)
{
    // With no emulated adapter the open fails.
    usbemu_clear_devices();
    conn.OnConnectDevice();
    EXPECT_EQ(host.messages, std::vector<std::string>{"无法启动设备!"});
    EXPECT_FALSE(conn.IsConnected());
}

TEST_F(DeviceConnectionTest, DisconnectStopsBusAndCloses)
{
    Connect();
    conn.OnDisconnectDevice();
    EXPECT_EQ(host.messages, std::vector<std::string>{"成功关闭设备!"});
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_EQ(usbemu_open_count(0), 0);
    const auto cmds = Commands();
    ASSERT_FALSE(cmds.empty());
    // The final command written before the close is the single byte 0x44, and the library is
    // closed exactly once.
    EXPECT_EQ(cmds.back(), Bytes{0x44});
    EXPECT_EQ(dev.closes, 1);
}

TEST_F(DeviceConnectionTest, UnpluggedAdapterIsReportedAndTheConnectionEnds)
{
    Connect();
    // Detaching makes the status thread post a loss; the test then handles the posted connection
    // number as the main frame would.
    usbemu_detach(0);
    ASSERT_TRUE(WaitFor([&] { return host.deviceLostPosts.load() >= 1; }));
    conn.OnDeviceLost(host.lastLostConnection.load());  // what the main frame does with the posted event
    EXPECT_EQ(host.paneTexts, std::vector<std::string>{"设备断开"});
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_FALSE(conn.ReceiveThreadRunning());
    EXPECT_FALSE(conn.StatusThreadRunning());
    EXPECT_TRUE(host.messages.empty());
    const int closes = dev.closes;
    conn.OnDeviceLost(host.lastLostConnection.load());  // later events only set the pane again
    EXPECT_EQ(dev.closes, closes);
    EXPECT_EQ(host.paneTexts.size(), 2u);

    // Plugged in again, F5 connects again.
    usbemu_attach(0);
    conn.OnConnectDevice();
    EXPECT_TRUE(conn.IsConnected());
    // A new connection clears the loss text from the pane.
    EXPECT_EQ(host.paneTexts.back(), "") << "connected again: the loss is over";
}

TEST_F(DeviceConnectionTest, ReceivedFramesBecomeRowsNotWhilePaused)
{
    Connect();
    // The three frames differ in identifier length, data length and frame kind; the checks below
    // read the resulting Id, Data, Type and Format text.
    usbemu_frame frames[3] = {{0x123, 0, 0, 2, {0xAA, 0xBB}}, {0x1ABCDEF, 4, 0, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
                              {0x7FF, 0, 2, 0, {}}};
    usbemu_inject_frames(0, frames, 3);
    ASSERT_TRUE(WaitFor([&] { return trace.store.GetCount() == 3; }));
    CBUSTraceItem r;
    trace.store.GetItem(0, r);
    EXPECT_EQ(r.Id.view(), "0x00000123");
    EXPECT_EQ(r.Data.view(), "AA BB ");
    trace.store.GetItem(1, r);
    EXPECT_EQ(r.Type.view(), "扩展帧");
    trace.store.GetItem(2, r);
    EXPECT_EQ(r.Format.view(), "远程帧");
    // Each stored row was also queued exactly once.
    EXPECT_EQ(trace.queued.load(), 3);

    // While paused, the receive thread still empties the library but drops the frames instead of
    // storing them.
    pause = true;
    usbemu_inject_frames(0, frames, 3);
    ASSERT_TRUE(usbemu_stream_wait_drained(0, 2000));
    // Let the receive thread take the frames out of the library.
    ASSERT_TRUE(WaitFor([&] {
        tCanMsg m;
        return CAN_USB_Receive(&m, 0) == 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(trace.store.GetCount(), 3);
    pause = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Clearing the pause does not bring the dropped frames back.
    EXPECT_EQ(trace.store.GetCount(), 3);  // the paused frames are gone
}

TEST_F(DeviceConnectionTest, ErrorStatusBecomesRows)
{
    // This status value is set before connecting; the status thread turns it into at least two
    // error rows, and the first is checked.
    usbemu_set_status(0, 0, 0x08100061u);
    Connect();
    ASSERT_TRUE(WaitFor([&] { return errs.store.GetCount() >= 2; }));
    CBUSErrItem e;
    errs.store.GetItem(0, e);
    EXPECT_EQ(e.ErrLevel.view(), "错误警告");
    EXPECT_EQ(e.ErrType.view(), "CRC校验错误");
    EXPECT_EQ(e.ErrText.view(), "接收错误计数：8，发送错误计数：16");
    conn.OnDisconnectDevice();
    host.messages.clear();
    usbemu_set_status(0, 0, 0);
    errs.store.Clear();
    Connect();
    // With a zero status, no error row appears within 80 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(errs.store.GetCount(), 0);
}

TEST_F(DeviceConnectionTest, DetectionMarkerGoesToTheDialog)
{
    usbemu_set_baud_detect(0, 20, 0x00, 3, 2, 0x002C);
    Connect();
    dlg.OnShowWindow(true, false);
    dlg.OnDetectBaudRate();
    ASSERT_TRUE(dlg.IsDetecting());
    // The detection result reaches the dialog as a posted message; RunAll delivers it on the test
    // thread.
    ASSERT_TRUE(WaitFor([&] { return poster.Pending() == 1; }));
    poster.RunAll();
    ASSERT_EQ(dlg.Controls().rows.size(), 1u);
    EXPECT_EQ(dlg.Controls().rows[0], (tDetectRow{"100.000Kbps", "02C", "4", "3"}));
    // A detection result is shown in the dialog and does not become a trace row.
    EXPECT_EQ(trace.store.GetCount(), 0);
    EXPECT_EQ(CommandsOf(0x48), std::vector<Bytes>{(Bytes{0x48, 0x00, 0x01})});

    // A marker arriving outside detection is traced.
    usbemu_frame marker{0xFFFFFFFFu, 0xFF, 0xFF, 0xFF, {0, 2, 3, 0, 0x2C, 0xFF, 0xFF, 0xFF}};
    usbemu_inject_frames(0, &marker, 1);
    ASSERT_TRUE(WaitFor([&] { return trace.store.GetCount() == 1; }));
}

TEST_F(DeviceConnectionTest, DetectionStopAndOkBytes)
{
    usbemu_set_baud_detect(0, -1, 0, 0, 0, 0);  // the adapter never finds a rate
    Connect();
    dlg.OnShowWindow(true, false);
    dlg.OnDetectBaudRate();
    dlg.OnDetectBaudRate();
    // The second click stops detection, so two 0x48 commands are written, differing only in their
    // last byte.
    EXPECT_EQ(CommandsOf(0x48), (std::vector<Bytes>{{0x48, 0, 1}, {0x48, 0, 0}}));

    usbemu_log_clear(0);
    dlg.OnBaudRateSelChange(16);
    ASSERT_TRUE(dlg.OnChangeBrpText("123"));
    dlg.OnTs1SelChange(15);
    dlg.OnTs2SelChange(7);
    dlg.OnSjwSelChange(3);
    dlg.OnWorkModeSelChange(1);
    // OK writes the dialog's baud, BRP, TS1, TS2, SJW and mode as one 0x49 command, and the
    // emulator switches to the chosen mode.
    dlg.OnClickedOk();
    EXPECT_EQ(CommandsOf(0x49), std::vector<Bytes>{(Bytes{0x49, 0, 1, 0x23, 0x01, 3, 15, 7})});
    EXPECT_EQ(host.messages, std::vector<std::string>{"设置成功!"});
    EXPECT_EQ(usbemu_work_mode(0), 1);
}

TEST_F(DeviceConnectionTest, QuickCommandsBytesAndBoxes)
{
    Connect();
    host.workMode = 1;
    host.baudIndex = 15;
    conn.OnQuickSetParam();
    host.quickFilter = true;
    host.frameType = 0;
    host.filterIdText = "00000123";
    conn.ApplyQuickFilter();
    host.resistorIndex = 10;
    conn.OnSetTermination();
    // Each quick command writes exactly one command: parameters as 0x49, filter as 0x4B and
    // termination as 0x4D.
    EXPECT_EQ(CommandsOf(0x49), std::vector<Bytes>{(Bytes{0x49, 0, 1, 3, 0, 0, 3, 3})});
    EXPECT_EQ(CommandsOf(0x4B), std::vector<Bytes>{(Bytes{0x4B, 0, 0, 0, 1, 0x00, 0x00, 0x60, 0x24, 0x06, 0x00,
                                                          0xE0, 0xFF, 0, 1})});
    EXPECT_EQ(CommandsOf(0x4D), std::vector<Bytes>{(Bytes{0x4D, 0, 0xFF})});
    EXPECT_EQ(host.messages, (std::vector<std::string>{"设置成功!", "设置成功!", "设置成功!"}));

    // Without a device every quick command reports a failure.
    conn.OnDisconnectDevice();
    host.messages.clear();
    conn.OnQuickSetParam();
    conn.ApplyQuickFilter();
    conn.OnSetTermination();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"设置失败!", "设置失败!", "设置失败!"}));
}

// Every close path ends both threads before the device is closed; the
// fixture's CheckedDevice counts a close with a thread still there.
TEST_F(DeviceConnectionTest, EveryClosePathEndsTheThreadsFirst)
{
    // Steady emulated traffic keeps the receive thread busy, so each close happens while frames
    // are arriving.
    usbemu_set_traffic(0, 5000, nullptr, 0);
    const std::pair<const char*, std::function<void()>> paths[] = {
        {"F6", [&] { conn.OnDisconnectDevice(); }},
        {"device lost", [&] { conn.OnDeviceLost(conn.ConnectionNumber()); }},
        {"silent close", [&] { conn.CloseDeviceSession(); }},
        {"close asking to reconnect", [&] { conn.CloseDeviceSessionAskReconnect(); }},
        {"connect while connected", [&] { conn.OnConnectDevice(); conn.CloseDeviceSession(); }},
        {"shutdown", [&] { conn.Shutdown(); }},
    };
    for (const auto& [what, close] : paths) {
        SCOPED_TRACE(what);
        const int before = dev.closes;
        // ReconnectDevice opens without a message box, so host.messages stays untouched across the
        // loop.
        conn.ReconnectDevice();
        ASSERT_TRUE(conn.IsConnected());
        ASSERT_TRUE(WaitFor([&] { return trace.store.GetCount() > 0; }));
        close();
        EXPECT_FALSE(conn.IsConnected());
        EXPECT_GT(dev.closes, before);
        EXPECT_EQ(dev.closesWhileBusy, 0);
        EXPECT_EQ(usbemu_open_count(0), 0);
        // Clearing the rows makes the next iteration wait for frames from its own connection.
        trace.store.Clear();
    }
}

}  // namespace
