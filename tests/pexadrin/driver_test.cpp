// Opening, closing and the command lock of the driver; the receive thread's
// life; the asynchronous transfer.
#include "libfixture.h"
#include "usbdriver.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Text passed to the message hook, in order; the thread-start test clears it before each round.
std::vector<std::string> g_messages;
void RecordMessage(const char *text) { g_messages.emplace_back(text); }

}  // namespace

TEST_F(LibTest, OpenSelectsTheFirstAdapterThatOpens) {
    // Device 0 is a foreign vendor and product; the adapter on bus 3 is added before the one on
    // bus 1, so picking `first` proves the open walks bus order and not the order of adding.
    usbemu_clear_devices();
    const int foreign = usbemu_add_device(1, 0x1D6B, 0x0002);
    const int later = usbemu_add_adapter(3);  // bus 3 is walked after bus 1
    const int first = usbemu_add_adapter(1);
    ASSERT_EQ(foreign, 0);

    struct Case {
        const char *name;
        unsigned firstFaults;
        int result;
        // -1 means no adapter may end up open or have received a command.
        int opened;  // device expected to carry the commands, -1 none
    };
    // A failed open moves on to the next adapter, but a failed configure or claim ends the open
    // with 0 and leaves `later` untouched as well.
    const Case cases[] = {
        {"first in bus order", 0, 1, first},
        {"first does not open", USBEMU_FAIL_OPEN, 1, later},
        {"first cannot be configured", USBEMU_FAIL_SET_CONFIG, 0, -1},
        {"first cannot be claimed", USBEMU_FAIL_CLAIM, 0, -1},
    };
    for (const Case &c : cases) {
        usbemu_set_faults(first, c.firstFaults);
        usbemu_log_clear(first);
        usbemu_log_clear(later);
        EXPECT_EQ(CAN_USB_OpenDevice(), c.result) << c.name;
        // StopBUS is 2 while an adapter is open and -1 when none is, so it doubles as an open
        // check.
        EXPECT_EQ(CAN_USB_StopBUS(), c.opened < 0 ? -1 : 2) << c.name;
        for (int dev : {first, later}) {
            // Only the opened adapter logs one command (the stop) and holds an open handle; the
            // other shows neither.
            EXPECT_EQ(usbemu_log_count(dev), dev == c.opened ? 1 : 0) << c.name << " dev " << dev;
            EXPECT_EQ(usbemu_open_count(dev), dev == c.opened ? 1 : 0) << c.name << " dev " << dev;
        }
        // Closing after each case lets the next one start with nothing open.
        CAN_USB_CloseDevice();
    }
}

TEST_F(LibTest, CloseTwiceThenReopen) {
    OpenReady();
    EXPECT_EQ(usbemu_is_claimed(0), 1);
    EXPECT_EQ(CAN_USB_CloseDevice(), 1);
    EXPECT_EQ(usbemu_open_count(0), 0);
    // A second close finds nothing open and returns 0.
    EXPECT_EQ(CAN_USB_CloseDevice(), 0);
    EXPECT_EQ(CAN_USB_StopBUS(), -1);
    OpenReady();
    EXPECT_EQ(CAN_USB_StopBUS(), 2);
}

TEST_F(LibTest, FailedCloseKeepsTheDeviceWithoutReception) {
    OpenReady();
    // The injected close fault makes CloseDevice return 0 while the device stays open for
    // commands; the receive thread has already been stopped, so the frame injected below never
    // shows up.
    usbemu_set_faults(0, USBEMU_FAIL_CLOSE);
    EXPECT_EQ(CAN_USB_CloseDevice(), 0);
    EXPECT_EQ(CAN_USB_StopBUS(), 2);  // still open
    const usbemu_frame f = Frame(0x55);
    usbemu_inject_frames(0, &f, 1);
    tCanMsg out[4];
    EXPECT_EQ(CAN_USB_Receive(out, 4), 0);  // no receive thread any more
    usbemu_set_faults(0, 0);
    // With the fault cleared, the same device now closes normally.
    EXPECT_EQ(CAN_USB_CloseDevice(), 1);
}

TEST_F(LibTest, OpenWhileOpenStartsAfresh) {
    OpenReady();
    std::vector<usbemu_frame> frames = {Frame(1), Frame(2), Frame(3)};
    usbemu_inject_frames(0, frames.data(), 3);
    // Waiting for an idle stream makes sure the receive thread has taken frames 1 to 3 before the
    // second open discards them.
    ASSERT_EQ(usbemu_wait_stream_idle(0, 3000), 1);
    OpenReady();
    // An open count of 1 rather than 2 shows the second open closed the first handle; only the
    // frame sent afterwards is received.
    EXPECT_EQ(usbemu_open_count(0), 1);  // the first handle was closed
    const usbemu_frame late = Frame(0x42);
    usbemu_inject_frames(0, &late, 1);
    const auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ID, 0x42u);
}

TEST_F(LibTest, CloseDiscardsQueuedFrames) {
    OpenReady();
    // Forty frames queued before the close must all be gone after reopening, leaving only the
    // frame sent afterwards.
    std::vector<usbemu_frame> frames(40, Frame(0x10));
    usbemu_inject_frames(0, frames.data(), 40);
    ASSERT_EQ(usbemu_wait_stream_idle(0, 3000), 1);
    ASSERT_EQ(CAN_USB_CloseDevice(), 1);
    OpenReady();
    const usbemu_frame after = Frame(0x20);
    usbemu_inject_frames(0, &after, 1);
    const auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ID, 0x20u);
}

// Each call writes a command and expects its own reply, so any interleaving between threads would
// show up as a wrong return or wrong values.
TEST_F(LibTest, ExchangesFromManyThreadsNeverInterleave) {
    OpenReady();
    usbemu_set_status(0, 0x11111111, 0x22222222);
    usbemu_set_version(0, 0x33333333, 0x44444444);
    std::atomic<int> failures{0};
    const int rounds = 1500;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            tCanStatus st{};
            if (CAN_USB_ReadStatus(&st) != 10 || st.Word0 != 0x11111111 || st.ESR != 0x22222222) ++failures;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            uint32_t a = 0, b = 0;
            if (CAN_USB_GetDevVersion(&a, &b) != 10 || a != 0x33333333 || b != 0x44444444) ++failures;
        }
    });
    // Two threads transmit at once, hence the factor 4 in the log check: status, version and two
    // transmitters each log `rounds` commands, plus rounds/10 update blocks, 6000 + 150 = 6150.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            tCanMsg m{};
            m.ID = 0x321;
            m.DLC = 8;
            for (int i = 0; i < rounds; ++i)
                if (CAN_USB_Transmit(&m) != 2) ++failures;
        });
    threads.emplace_back([&] {
        const tUpdatePacket p{3, 0, 0, {}};
        for (int i = 0; i < rounds / 10; ++i) {
            tUpdateReply r{};
            if (CAN_USB_TransmitFwUpdate(&p, &r, 1000) != 3 || r.Step != 3) ++failures;
        }
    });
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(usbemu_log_count(0), 4 * rounds + rounds / 10);
}

TEST_F(LibTest, StopEndsAReceiveThreadBlockedInARead) {
    OpenReady();
    // An idle stream means the receive thread sits inside a blocking read; the close has to end it
    // all the same.
    ASSERT_EQ(usbemu_wait_stream_idle(0, 3000), 1);  // waiting in its 500 ms read
    EXPECT_EQ(CAN_USB_CloseDevice(), 1);
    const long after = usbemu_stream_read_count(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A read count unchanged over 50 ms shows no receive thread is left reading.
    EXPECT_EQ(usbemu_stream_read_count(0), after);  // the thread is gone
    EXPECT_EQ(usbemu_open_count(0), 0);
}

TEST_F(LibTest, ReadFailingAtOnceIsRetriedWithAPause) {
    OpenReady();
    // The wait below polls for up to 12000 × 5 ms = 60 s until one retry is seen.
    usbemu_detach(0);  // every stream read now fails at once
    // It keeps retrying ...
    const long before = usbemu_stream_read_count(0);
    for (int i = 0; i < 12000 && usbemu_stream_read_count(0) == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(usbemu_stream_read_count(0), before);
    // ... paced by a few milliseconds, not a busy loop (a busy machine only
    // makes the count smaller).
    const long from = usbemu_stream_read_count(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Under 100 reads in 200 ms means each retry waits on average at least about 2 ms.
    EXPECT_LT(usbemu_stream_read_count(0) - from, 100);
    EXPECT_EQ(CAN_USB_CloseDevice(), 1);
}

TEST_F(LibTest, ThreadThatCannotStartIsReportedOnce) {
    // The failure is reported once, to the hook when one is set, otherwise to stderr with a
    // trailing newline; the open still succeeds and commands work, but nothing is received.
    for (const bool hook : {true, false}) {
        g_messages.clear();
        Pexadrin_SetMessageHook(hook ? &RecordMessage : nullptr);
        pexadrin::FailNextThreadStart();
        if (!hook) testing::internal::CaptureStderr();
        EXPECT_EQ(CAN_USB_OpenDevice(), 1);
        const std::string err = hook ? std::string() : testing::internal::GetCapturedStderr();
        if (hook) {
            ASSERT_EQ(g_messages.size(), 1u);
            EXPECT_EQ(g_messages[0], "无法创建接收数据线程！");
        } else {
            EXPECT_EQ(err, "无法创建接收数据线程！\n");
        }
        const usbemu_frame f = Frame(0x99);
        usbemu_inject_frames(0, &f, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tCanMsg out[2];
        EXPECT_EQ(CAN_USB_Receive(out, 2), 0);
        EXPECT_EQ(CAN_USB_StopBUS(), 2);
        EXPECT_EQ(CAN_USB_CloseDevice(), 1);
        // The reset restores the emulator for the next round.
        usbemu_reset();
    }
}

TEST_F(LibTest, ReadDataTakesFromTheReplyEndpoint) {
    CUSBDriver driver;
    uint8_t buf[16] = {};
    // Before any open, ReadData returns -1 at once.
    EXPECT_EQ(driver.ReadData(buf, sizeof buf, 10), -1);
    ASSERT_EQ(driver.OpenDevice(), 1);
    const uint8_t unasked[] = {9, 8, 7};
    usbemu_push_reply(0, unasked, 3);
    // A reply the driver never asked for is returned as is by ReadData; once it has been taken,
    // the next read runs out its 20 ms with -ETIMEDOUT.
    EXPECT_EQ(driver.ReadData(buf, sizeof buf, 50), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), Bytes(unasked, unasked + 3));
    EXPECT_EQ(driver.ReadData(buf, sizeof buf, 20), -ETIMEDOUT);
    EXPECT_EQ(driver.CloseDevice(), 1);
}

TEST_F(LibTest, WaitingExchangeReturnsTheTimeoutOfASilentAdapter) {
    CUSBDriver driver;
    ASSERT_EQ(driver.OpenDevice(), 1);
    usbemu_set_faults(0, USBEMU_SILENT);
    const uint8_t cmd[63] = {0x81, 3};
    uint8_t out[3] = {0xEE, 0xEE, 0xEE};
    // A silent adapter gives -ETIMEDOUT and leaves the output bytes as they were (still 0xEE).
    EXPECT_EQ(driver.WriteCmdWait(cmd, sizeof cmd, out, 3, 60), -ETIMEDOUT);
    EXPECT_EQ(out[0], 0xEE);
    usbemu_set_faults(0, USBEMU_FAIL_WRITE);
    // A failing write returns 0; with faults cleared, the three reply bytes come back.
    EXPECT_EQ(driver.WriteCmdWait(cmd, sizeof cmd, out, 3, 60), 0);
    usbemu_set_faults(0, 0);
    EXPECT_EQ(driver.WriteCmdWait(cmd, sizeof cmd, out, 3, 60), 3);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x89, 3, 1}));
    EXPECT_EQ(driver.CloseDevice(), 1);
}

// The operations that take the caller's time-out refuse one of 0 or less
// (libusb 0.1 would wait without end): nothing goes to the adapter and
// nothing is read.
TEST_F(LibTest, TransfersWithoutATimeOutAreRefused) {
    CUSBDriver driver;
    ASSERT_EQ(driver.OpenDevice(), 1);
    usb_find_busses();
    usb_find_devices();
    // A second handle on the first device found, used only for the direct asynchronous transfers.
    usb_dev_handle *h = usb_open(usb_get_busses()->devices);  // for the asynchronous transfer
    ASSERT_NE(h, nullptr);
    const uint8_t cmd[63] = {0x81, 3};
    uint8_t in[16] = {};
    uint8_t dummy[1] = {0xFF};
    struct Case {
        const char *name;
        std::function<int(int)> call;
    };
    const Case cases[] = {
        {"waiting exchange", [&](int t) { return driver.WriteCmdWait(cmd, sizeof cmd, in, 3, t); }},
        {"reply read", [&](int t) { return driver.ReadData(in, sizeof in, t); }},
        {"asynchronous read", [&](int t) { return CUSBDriver::AsyncBulkXfer(h, 0x81, in, sizeof in, t); }},
        {"asynchronous write", [&](int t) { return CUSBDriver::AsyncBulkXfer(h, 0x01, dummy, 1, t); }},
    };
    const uint8_t unasked[] = {9, 8, 7};
    for (const Case &c : cases) {
        // Each call is tried with three non-positive time-outs.
        for (const int timeoutMs : {0, -1, INT_MIN}) {
            const std::string where = std::string(c.name) + ", " + std::to_string(timeoutMs);
            usbemu_log_clear(0);
            // This reply must still be queued after the refused call (reply count 1); the ReadData
            // after it then consumes it, leaving the queue empty for the next round.
            usbemu_push_reply(0, unasked, 3);  // ends the wait of a read that did begin
            EXPECT_EQ(c.call(timeoutMs), -EINVAL) << where;
            // A log count of 0 shows that nothing was written to the adapter.
            EXPECT_EQ(usbemu_log_count(0), 0) << where;
            EXPECT_EQ(usbemu_reply_count(0), 1) << where;
            EXPECT_EQ(driver.ReadData(in, sizeof in, 50), 3) << where;
        }
    }
    EXPECT_EQ(usb_close(h), 0);
    EXPECT_EQ(driver.CloseDevice(), 1);
}

TEST_F(LibTest, AsyncBulkTransferWritesAndReads) {
    usb_init();
    usb_find_busses();
    usb_find_devices();
    struct usb_bus *bus = usb_get_busses();
    ASSERT_NE(bus, nullptr);
    ASSERT_NE(bus->devices, nullptr);
    usb_dev_handle *h = usb_open(bus->devices);
    ASSERT_NE(h, nullptr);

    uint8_t cmd[] = {0x47, 0x00};
    // Endpoint 0x01 writes and 0x81 reads; each returns the byte count moved, here 2.
    EXPECT_EQ(CUSBDriver::AsyncBulkXfer(h, 0x01, cmd, 2, 50), 2);
    EXPECT_EQ(Logged(0), (Bytes{0x47, 0x00}));
    uint8_t ack[8] = {};
    // The emulated acknowledgement is two bytes that start with the command byte 0x47; a second
    // read finds nothing and times out.
    EXPECT_EQ(CUSBDriver::AsyncBulkXfer(h, 0x81, ack, sizeof ack, 50), 2);
    EXPECT_EQ(ack[0], 0x47);
    EXPECT_EQ(CUSBDriver::AsyncBulkXfer(h, 0x81, ack, sizeof ack, 20), -ETIMEDOUT);
    // A null handle or a negative length is refused with -EINVAL.
    EXPECT_EQ(CUSBDriver::AsyncBulkXfer(nullptr, 0x81, ack, sizeof ack, 20), -EINVAL);
    EXPECT_EQ(CUSBDriver::AsyncBulkXfer(h, 0x81, ack, -1, 20), -EINVAL);
    EXPECT_EQ(usb_close(h), 0);
}

TEST_F(LibTest, SelfTestModeLoopsSentFramesBack) {
    OpenReady();
    // A first parameter field of 1 puts the emulator into work mode 1, where every sent frame
    // comes back with its identifier, flags, length and data intact; with 0 nothing comes back.
    const tCanParam selfTest{1, 3, 0, 12, 3};
    ASSERT_EQ(CAN_USB_SetCANParam(&selfTest), 2);
    EXPECT_EQ(usbemu_work_mode(0), 1);
    tCanMsg m{};
    m.ID = 0x1FFFFFFF;
    m.IDE = 4;
    m.RTR = 2;
    m.DLC = 3;
    m.Data[0] = 0xA5;
    ASSERT_EQ(CAN_USB_Transmit(&m), 2);
    const auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ID, m.ID);
    EXPECT_EQ(got[0].IDE, 4);
    EXPECT_EQ(got[0].RTR, 2);
    EXPECT_EQ(got[0].DLC, 3);
    EXPECT_EQ(got[0].Data[0], 0xA5);

    const tCanParam normal{0, 3, 0, 12, 3};
    ASSERT_EQ(CAN_USB_SetCANParam(&normal), 2);
    ASSERT_EQ(CAN_USB_Transmit(&m), 2);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(LibTest, BaudDetectionReportsOneMarkerFrame) {
    OpenReady();
    // The marker has 0xFF in every header field; its data hold the given values as 0x5C, then 3
    // and 12 swapped, then 0x0102 with the high byte first.
    usbemu_set_baud_detect(0, 10, 0x5C, 12, 3, 0x0102);
    ASSERT_EQ(CAN_USB_DetectBaudRate(1), 2);
    std::vector<tCanMsg> got;
    // Polls for up to 60 s for the marker frame.
    for (int i = 0; i < 12000 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        got = Drain();
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ID, 0xFFFFFFFFu);
    EXPECT_EQ(got[0].IDE, 0xFF);
    EXPECT_EQ(got[0].RTR, 0xFF);
    EXPECT_EQ(got[0].DLC, 0xFF);
    EXPECT_EQ(Bytes(got[0].Data, got[0].Data + 8), (Bytes{0x5C, 3, 12, 0x01, 0x02, 0xFF, 0xFF, 0xFF}));

    // Stopping before the marker is due cancels it.
    usbemu_set_baud_detect(0, 300, 0, 12, 3, 3);
    // With 300 as the first value, the stop comes before the marker is due, so nothing arrives
    // even after 400 ms.
    ASSERT_EQ(CAN_USB_DetectBaudRate(1), 2);
    ASSERT_EQ(CAN_USB_DetectBaudRate(0), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(Drain().empty());
}

// A close on one thread while another waits for an update reply lets that
// exchange finish with its reply before the handle goes.
TEST_F(LibTest, CloseWaitsForTheExchangeInProgress) {
    usbemu_set_traffic(0, 5000, nullptr, 0);  // the receive thread stops at once
    OpenReady();
    usbemu_delay_next_reply(0, 100);
    int result = -100;
    tUpdateReply reply{};
    std::thread updater([&] {
        const tUpdatePacket block{3, 0, 0, {}};
        result = CAN_USB_TransmitFwUpdate(&block, &reply, 1000);
    });
    // Once the block is logged, the close starts while its reply is still delayed by 100 ms; the
    // updater still gets its result of 3 and status 1 before the handle goes.
    ASSERT_EQ(usbemu_log_wait(0, 1, 1000), 1);  // the block is out, its reply not yet
    EXPECT_EQ(CAN_USB_CloseDevice(), 1);
    updater.join();
    EXPECT_EQ(result, 3);
    EXPECT_EQ(reply.Status, 1);
    EXPECT_EQ(usbemu_open_count(0), 0);
    EXPECT_EQ(CAN_USB_StopBUS(), -1);
}

// Threads that open and close at once, while others run exchanges and poll
// frames, neither abort nor hang, and the last close leaves nothing open.
TEST_F(LibTest, OpeningAndClosingFromSeveralThreadsAtOnce) {
    usbemu_set_traffic(0, 5000, nullptr, 0);  // stream reads end often, so stops are quick
    std::atomic<bool> stop{false};
    std::vector<std::thread> users;
    users.emplace_back([&] {
        while (!stop.load()) {
            tCanStatus st{};
            CAN_USB_ReadStatus(&st);
            tCanMsg m{};
            CAN_USB_Transmit(&m);
        }
    });
    users.emplace_back([&] {
        tCanMsg batch[200];
        while (!stop.load()) CAN_USB_Receive(batch, 200);
    });
    std::vector<std::thread> openers;
    std::atomic<int> opened{0};
    // Four threads each open and close 20 times; every one of the 80 opens must return 1 even
    // while another thread's close runs at the same time.
    for (int t = 0; t < 4; ++t)
        openers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                opened += CAN_USB_OpenDevice();
                CAN_USB_GetStatus();
                CAN_USB_CloseDevice();
            }
        });
    for (auto &t : openers) t.join();
    stop.store(true);
    for (auto &t : users) t.join();
    EXPECT_EQ(opened.load(), 80);
    // This close runs after all threads have joined; open count and claim must both end at zero,
    // and a fresh open must still work.
    CAN_USB_CloseDevice();
    EXPECT_EQ(usbemu_open_count(0), 0);
    EXPECT_EQ(usbemu_is_claimed(0), 0);
    OpenReady();
    EXPECT_EQ(CAN_USB_StopBUS(), 2);
}

// An open after a close that failed closes the old handle first instead of
// leaking it; while it still cannot be closed, the open fails and the old
// device stays usable.
TEST_F(LibTest, OpenAfterAFailedCloseDoesNotLeakTheOldHandle) {
    // A close fault leaves the handle open; if the fault is cleared, the next open closes the old
    // handle first, so the open count stays at 1; if it is not, the open returns 0 and the old
    // device still answers StopBUS.
    for (const bool stillFailing : {false, true}) {
        SCOPED_TRACE(stillFailing ? "close still failing" : "close works again");
        OpenReady();
        usbemu_set_faults(0, USBEMU_FAIL_CLOSE);
        ASSERT_EQ(CAN_USB_CloseDevice(), 0);
        if (!stillFailing) usbemu_set_faults(0, 0);
        EXPECT_EQ(CAN_USB_OpenDevice(), stillFailing ? 0 : 1);
        EXPECT_EQ(usbemu_open_count(0), 1);
        EXPECT_EQ(CAN_USB_StopBUS(), 2);
        usbemu_set_faults(0, 0);
        EXPECT_EQ(CAN_USB_CloseDevice(), 1);
        EXPECT_EQ(usbemu_open_count(0), 0);
    }
}
