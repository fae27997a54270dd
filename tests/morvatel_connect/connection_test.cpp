/*
 * Drives CConnectionController and the CSetParamLogic dialog against a FakeDevice. The device logs
 * each call by name and returns scripted results, and the host hook adds "stopsending" to the same
 * log. The tests check the order of those calls, the structures handed to the device, and the
 * message-box and status-pane texts the host records. Before each test the fixture plugs the
 * dialog into the controller and the shared pause flag into the host. After each test it calls
 * Shutdown and fails the test if any close happened while a polling thread still existed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connection.h"
#include "testsupport.h"

namespace {

// The connection over a fake device, for the sequences and texts.
class ConnectionTest : public ::testing::Test {
protected:
    TempAppDir app;
    FakeHost host;
    QueuePoster poster;
    FakeDevice dev;
    StoreTraceSink trace;
    StoreErrSink errs;
    // Pause flag shared by the controller and the host; a device loss resets it to false, as
    // DeviceLostStopsOnceAndAlwaysSetsThePane checks.
    std::atomic<bool> pause{false};
    CConnectionController conn{dev, host, trace, errs, pause};
    // Members are built in declaration order, so conn exists before dlg takes the address of its
    // InitConfig; the dialog's parameters feed the configuration used on connect.
    CSetParamLogic dlg{dev, host, poster, app.Ini(), &conn.InitConfig()};
    // Calls to the device made while a polling thread still existed.
    int closedWithThreads = 0;

    void SetUp() override
    {
        // With the dialog attached, the controller ends a running detection before stopping the
        // bus, which shows up as "detect0" in the close sequences.
        conn.SetParamDialog(&dlg);
        // Loads the stored parameters; connect takes its timing from these rather than from the
        // ribbon.
        dlg.LoadParamData();
        host.pauseFlag = &pause;
        // Each close checks the controller's thread flags and counts a close made while either
        // thread still exists; TearDown requires the count to be zero.
        dev.onClose = [this] {
            if (conn.ReceiveThreadRunning() || conn.StatusThreadRunning())
                ++closedWithThreads;
        };
        // Logs the host's stop of timed sending into the device log, so tests can see it comes
        // before open or stopbus.
        host.onStopAllSending = [this] { dev.log.push_back("stopsending"); };
    }
    void TearDown() override
    {
        conn.Shutdown();
        // Shutdown runs first so its own close path is checked too.
        EXPECT_EQ(closedWithThreads, 0);
    }
    void Connect()
    {
        conn.OnConnectDevice();
        ASSERT_TRUE(conn.IsConnected());
        // Clears both logs so each test sees only what its own steps cause.
        dev.log.clear();
        host.messages.clear();
    }
    void StartDetection()
    {
        // Detection is started with the dialog shown and one scripted detection result; the dialog
        // must then report that it is detecting.
        dlg.OnShowWindow(true, false);
        dev.detectResults = {3};
        dlg.OnDetectBaudRate();
        ASSERT_TRUE(dlg.IsDetecting());
        dev.log.clear();
    }
};

TEST_F(ConnectionTest, ConnectSendsConfigurationAndStartsThreads)
{
    host.workMode = 1;
    host.quickFilter = true;
    host.filterIdText = "00000123";
    host.frameType = 0;
    host.resistorIndex = 5;  // "2K"
    conn.OnConnectDevice();
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "open", "init"}));
    EXPECT_TRUE(conn.IsConnected());
    EXPECT_TRUE(conn.ReceiveThreadRunning());
    EXPECT_TRUE(conn.StatusThreadRunning());
    EXPECT_EQ(host.messages, std::vector<std::string>{"成功启动设备!"});
    const tCanInitConfig& c = dev.lastInit;
    EXPECT_EQ(c.WorkMode, 1);
    // The timing fields come from the dialog's loaded parameters, not from host.baudIndex (see the
    // next test).
    EXPECT_EQ(c.BRP, 44);
    EXPECT_EQ(c.SJW, 0);
    EXPECT_EQ(c.TS1, 3);
    EXPECT_EQ(c.TS2, 2);
    EXPECT_EQ(c.Bank, 0);
    EXPECT_EQ(c.FilterMode, 0);
    EXPECT_EQ(c.Scale, 1);
    EXPECT_EQ(c.FIFO, 0);
    EXPECT_EQ(c.Enable, 1);
    // The filter registers depend on quickFilter, frameType and filterIdText; frame type 1 with
    // the same identifier gives other values in QuickFilterAndTermination.
    EXPECT_EQ(c.FR1, 0x24600000u);
    EXPECT_EQ(c.FR2, 0xFFE00006u);
    // Resistor index 5 is sent as code 10.
    EXPECT_EQ(c.ResCode, 10);
}

TEST_F(ConnectionTest, ConnectTakesTimingFromTheDialogNotTheRibbonRate)
{
    dlg.ApplyBaudIndex(13);
    host.baudIndex = 2;
    conn.OnConnectDevice();
    // Dialog index 13 gives BRP 8 and the ribbon's index 2 has no effect; ribbon index 13 in a
    // quick set gives the same BRP 8.
    EXPECT_EQ(dev.lastInit.BRP, 8);
}

TEST_F(ConnectionTest, ResistorIndexOutsideTableIsSentAsEntryZero)
{
    host.resistorIndex = 11;
    conn.OnConnectDevice();
    EXPECT_EQ(dev.lastInit.ResCode, 0);
    // Index 11 is past the table, so entry 0 is sent and the ribbon selection is reset to 0 as
    // well.
    EXPECT_EQ(host.resistorIndex, 0);
}

TEST_F(ConnectionTest, OpenFailureAndRefusedConfiguration)
{
    dev.openResult = 0;
    conn.OnConnectDevice();
    // A failed open stops there, with no init and no close.
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "open"}));
    EXPECT_EQ(host.messages, std::vector<std::string>{"无法启动设备!"});
    EXPECT_FALSE(conn.IsConnected());

    dev.openResult = 1;
    dev.initResult = 0;
    dev.log.clear();
    host.messages.clear();
    conn.OnConnectDevice();
    // A refused init closes the opened device again and starts neither polling thread.
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "open", "init", "close"}));
    EXPECT_EQ(host.messages, std::vector<std::string>{"无法启动设备!"});
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_FALSE(conn.ReceiveThreadRunning());
    EXPECT_FALSE(conn.StatusThreadRunning());
}

TEST_F(ConnectionTest, ConnectWhileConnectedRunsTheStopSequenceSilentlyFirst)
{
    Connect();
    StartDetection();
    conn.OnConnectDevice();
    // The silent stop runs detection end, bus stop and close before the new open, and its close
    // message is not shown; only the start message appears.
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "detect0", "stopbus", "close", "open", "init"}));
    EXPECT_EQ(host.messages, std::vector<std::string>{"成功启动设备!"});
}

TEST_F(ConnectionTest, DisconnectReportsTheCloseResult)
{
    Connect();
    StartDetection();
    conn.OnDisconnectDevice();
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "detect0", "stopbus", "close"}));
    EXPECT_EQ(host.messages, std::vector<std::string>{"成功关闭设备!"});
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_FALSE(dlg.IsDetecting());

    Connect();
    dev.closeResult = 0;
    conn.OnDisconnectDevice();
    EXPECT_EQ(host.messages, std::vector<std::string>{"无法关闭设备!"});
    EXPECT_FALSE(conn.IsConnected());
}

TEST_F(ConnectionTest, DeviceLostDispatchedWhileTheCloseBoxIsUpClosesNothingMore)
{
    Connect();
    // The status thread posted a loss just before F6 stopped it; the box's
    // message loop delivers it.
    host.onMessage = [this] { conn.OnDeviceLost(conn.ConnectionNumber()); };
    conn.OnDisconnectDevice();
    // The loss arrives while the close box is up, after the close is done, so it closes nothing
    // more but still sets the pane text.
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "stopbus", "close"}));
    EXPECT_EQ(host.messages, std::vector<std::string>{"成功关闭设备!"});
    EXPECT_EQ(host.paneTexts, std::vector<std::string>{"设备断开"});
    EXPECT_FALSE(conn.IsConnected());
}

TEST_F(ConnectionTest, DeviceLostStopsOnceAndAlwaysSetsThePane)
{
    Connect();
    pause = true;
    conn.OnDeviceLost(conn.ConnectionNumber());
    conn.OnDeviceLost(conn.ConnectionNumber());
    // The pane is set on each loss, but the stop sequence runs only once and no box is shown.
    EXPECT_EQ(host.paneTexts, (std::vector<std::string>{"设备断开", "设备断开"}));
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "stopbus", "close"}));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_FALSE(pause.load());
}

TEST_F(ConnectionTest, DeviceLostOfAnEarlierConnectionClosesNothing)
{
    Connect();
    // The status thread reports the connection it was started for.
    dev.statusResult = -19;
    while (host.deviceLostPosts.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint32_t first = host.lastLostConnection.load();
    EXPECT_EQ(first, conn.ConnectionNumber());
    // F6 and F5 before the queued event is handled: it belongs to the closed connection.
    conn.OnDisconnectDevice();
    dev.statusResult = 10;
    Connect();
    ASSERT_NE(conn.ConnectionNumber(), first);
    host.paneTexts.clear();
    // A loss carrying an older connection number is ignored entirely: the threads keep running, no
    // call reaches the device and the pane is untouched.
    conn.OnDeviceLost(first);
    EXPECT_TRUE(conn.IsConnected());
    EXPECT_TRUE(conn.ReceiveThreadRunning());
    EXPECT_TRUE(conn.StatusThreadRunning());
    EXPECT_TRUE(dev.log.empty());
    EXPECT_TRUE(host.paneTexts.empty());

    conn.OnDeviceLost(conn.ConnectionNumber());  // the current connection's own loss still closes it
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_EQ(host.paneTexts, std::vector<std::string>{"设备断开"});
}

TEST_F(ConnectionTest, SilentCloseReconnectAndAskReconnect)
{
    // When not connected, CloseDeviceSession does nothing at all, not even the stop of timed
    // sending.
    conn.CloseDeviceSession();  // not connected: nothing
    EXPECT_TRUE(dev.log.empty());
    Connect();
    conn.CloseDeviceSession();
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "stopbus", "close"}));
    EXPECT_FALSE(conn.IsConnected());

    dev.log.clear();
    conn.ReconnectDevice();
    EXPECT_TRUE(conn.IsConnected());
    EXPECT_TRUE(conn.ReceiveThreadRunning());
    conn.ReconnectDevice();  // connected: nothing
    // The second ReconnectDevice added nothing, so the log holds a single open and init.
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "open", "init"}));

    conn.CloseDeviceSessionAskReconnect();
    EXPECT_EQ(host.paneTexts, std::vector<std::string>{"设备断开，重新连接"});
    EXPECT_FALSE(conn.IsConnected());

    dev.initResult = 0;
    conn.ReconnectDevice();
    EXPECT_FALSE(conn.IsConnected());
    dev.openResult = 0;
    conn.ReconnectDevice();
    EXPECT_FALSE(conn.IsConnected());
    // Failed reconnects, whether the open or the init fails, show no message box, unlike
    // OnConnectDevice.
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ConnectionTest, QuickSetParamStoresRibbonChoiceEvenWhenRefused)
{
    Connect();
    host.workMode = 2;
    host.baudIndex = 13;
    dev.paramResult = 0;
    // The device refuses the quick set, yet the ribbon's mode and baud index are still stored in
    // the dialog and in the ini file.
    conn.OnQuickSetParam();
    EXPECT_EQ(dev.lastParam.WorkMode, 2);
    EXPECT_EQ(dev.lastParam.BRP, 8);
    EXPECT_EQ(dev.lastParam.TS1, 3);
    EXPECT_EQ(dev.lastParam.TS2, 2);
    EXPECT_EQ(host.messages, std::vector<std::string>{"设置失败!"});
    EXPECT_EQ(dlg.Param().WorkMode, 2);
    EXPECT_EQ(dlg.Param().BaudIndex, 13);
    const tParamData stored = ReadParamDataFile(app.Ini());
    EXPECT_EQ(stored.WorkMode, 2);
    EXPECT_EQ(stored.BaudIndex, 13);

    // The next connect uses them.
    conn.OnDisconnectDevice();
    conn.OnConnectDevice();
    EXPECT_EQ(dev.lastInit.BRP, 8);
    EXPECT_EQ(dev.lastInit.WorkMode, 2);
}

TEST_F(ConnectionTest, QuickFilterAndTermination)
{
    Connect();
    host.quickFilter = true;
    host.frameType = 1;
    host.filterIdText = "00000123";
    conn.ApplyQuickFilter();
    EXPECT_EQ(dev.lastFilter.FR1, 0x0000091Cu);
    EXPECT_EQ(dev.lastFilter.FR2, 0xFFFFFFFEu);
    host.quickFilter = false;
    dev.filterResult = -1;
    // With the filter off, zero registers are sent with Enable still 1; the result -1 is reported
    // as a failure.
    conn.ApplyQuickFilter();
    EXPECT_EQ(dev.lastFilter.FR1, 0u);
    EXPECT_EQ(dev.lastFilter.FR2, 0u);
    EXPECT_EQ(dev.lastFilter.Enable, 1);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"设置成功!", "设置失败!"}));

    host.messages.clear();
    host.resistorIndex = 10;  // "25K"
    conn.OnSetTermination();
    // Index 10 is sent as 255.
    EXPECT_EQ(dev.lastVRes, 255);
    host.resistorIndex = -1;
    dev.vresResult = 0;
    // Index -1 is treated as out of range: 0 is sent and the ribbon selection is reset; vresResult
    // 0 is reported as a failure.
    conn.OnSetTermination();
    EXPECT_EQ(dev.lastVRes, 0);
    EXPECT_EQ(host.resistorIndex, 0);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"设置成功!", "设置失败!"}));
}

TEST_F(ConnectionTest, ThreadThatCannotBeCreatedIsReportedConnectionStands)
{
    conn.FailNextReceiveStartForTesting();
    conn.OnConnectDevice();
    // The thread failure is reported before the start message, and the connection stays open with
    // only the status thread running.
    EXPECT_EQ(host.messages, (std::vector<std::string>{"无法创建接收数据线程！", "成功启动设备!"}));
    EXPECT_TRUE(conn.IsConnected());
    EXPECT_FALSE(conn.ReceiveThreadRunning());
    EXPECT_TRUE(conn.StatusThreadRunning());
}

TEST_F(ConnectionTest, ShutdownStopsThreadsAndClosesOnlyWhenConnected)
{
    conn.Shutdown();
    // With no connection, Shutdown only stops timed sending.
    EXPECT_EQ(dev.log, std::vector<std::string>{"stopsending"});  // timed sending stops first
    Connect();
    conn.Shutdown();
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "stopbus", "close"}));

    // A running detection is ended while the device is still open.
    Connect();
    StartDetection();
    conn.Shutdown();
    // Detection is ended before the bus stops, while the device is still open.
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "detect0", "stopbus", "close"}));
    EXPECT_FALSE(dlg.IsDetecting());
    EXPECT_FALSE(conn.ReceiveThreadRunning());
    EXPECT_FALSE(conn.StatusThreadRunning());
}

}  // namespace
