// Handing the connection to an update engine and taking it back, over a
// fake device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connection.h"
#include "testsupport.h"

namespace {

class HandOverTest : public ::testing::Test {
protected:
    TempAppDir app;
    FakeHost host;
    QueuePoster poster;
    FakeDevice dev;
    StoreTraceSink trace;
    StoreErrSink errs;
    std::atomic<bool> pause{false};
    CConnectionController conn{dev, host, trace, errs, pause};
    CSetParamLogic dlg{dev, host, poster, app.Ini(), &conn.InitConfig()};
    bool threadsAtStopSending = true;

    void SetUp() override
    {
        conn.SetParamDialog(&dlg);
        dlg.LoadParamData();
        host.onStopAllSending = [this] {
            threadsAtStopSending = conn.ReceiveThreadRunning() || conn.StatusThreadRunning();
            dev.log.push_back("stopsending");
        };
        conn.OnConnectDevice();
        ASSERT_TRUE(conn.IsConnected());
        dlg.OnShowWindow(true, false);
        dev.detectResults = {3};
        dlg.OnDetectBaudRate();
        ASSERT_TRUE(dlg.IsDetecting());
        dev.log.clear();
        host.paneTexts.clear();
    }
    void TearDown() override { conn.Shutdown(); }
};

TEST_F(HandOverTest, LendingStopsThreadsThenSendingThenDetectionAndKeepsTheDeviceOpen)
{
    ASSERT_TRUE(conn.LendDevice());
    EXPECT_FALSE(threadsAtStopSending) << "threads stop before timed sending";
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "detect0"}));
    EXPECT_FALSE(conn.ReceiveThreadRunning());
    EXPECT_FALSE(conn.StatusThreadRunning());
    EXPECT_TRUE(conn.IsConnected());
    EXPECT_TRUE(conn.IsLent());
    EXPECT_FALSE(conn.LendDevice()) << "lent once";

    // A refused start: the threads run again on the same device.
    conn.TakeDeviceBack();
    EXPECT_FALSE(conn.IsLent());
    EXPECT_TRUE(conn.ReceiveThreadRunning());
    EXPECT_TRUE(conn.StatusThreadRunning());
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "detect0"}));
}

TEST_F(HandOverTest, NotConnectedNothingIsLent)
{
    conn.CloseDeviceSession();
    dev.log.clear();
    EXPECT_FALSE(conn.LendDevice());
    EXPECT_FALSE(conn.IsLent());
    EXPECT_TRUE(dev.log.empty());
}

TEST_F(HandOverTest, WhileLentADeviceLossOnlySetsThePane)
{
    ASSERT_TRUE(conn.LendDevice());
    dev.log.clear();
    conn.OnDeviceLost(conn.ConnectionNumber());
    EXPECT_EQ(host.paneTexts, std::vector<std::string>{"设备断开"});
    EXPECT_TRUE(conn.IsConnected());
    EXPECT_TRUE(dev.log.empty()) << "nothing closed under the engine";

    // The end of a transfer: every close ends the lending.
    conn.CloseDeviceSession();
    EXPECT_FALSE(conn.IsLent());
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stopsending", "stopbus", "close"}));
    conn.ReconnectDevice();
    EXPECT_TRUE(conn.IsConnected());
    EXPECT_TRUE(conn.StatusThreadRunning());
}

TEST_F(HandOverTest, ALossRaisedBeforeTheHandOverClosesNothingAfterIt)
{
    // The status thread reports the device lost; the event is still queued
    // when the device is lent.
    dev.statusResult.store(-1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (host.deviceLostPosts.load() < 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(conn.LendDevice());
    ASSERT_GE(host.deviceLostPosts.load(), 1);
    const uint32_t raised = host.lastLostConnection.load();
    dev.statusResult.store(10);

    // Taken back after a refused start, then the queued event arrives.
    conn.TakeDeviceBack();
    dev.log.clear();
    conn.OnDeviceLost(raised);
    EXPECT_TRUE(conn.IsConnected());
    EXPECT_TRUE(dev.log.empty());

    // A loss raised afterwards closes as always.
    conn.OnDeviceLost(conn.ConnectionNumber());
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_EQ(dev.log.back(), "close");
}

}  // namespace
