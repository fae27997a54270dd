// Behaviour of the emulated adapter that the programs' tests and runs rely on:
// the traffic generator and how it packs frames, the restart after a
// device-software update, replug, replies and the command log.
#include "libfixture.h"

#include <usb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Opens the first adapter directly, claims it and takes the flush read.
usb_dev_handle *ClaimAdapter() {
    usb_init();
    usb_find_busses();
    usb_find_devices();
    usb_dev_handle *h = usb_open(usb_get_busses()->devices);
    if (!h || usb_claim_interface(h, 0) != 0) return nullptr;
    char buf[64];
    usb_bulk_read(h, 0x82, buf, sizeof buf, 1);
    return h;
}

}  // namespace

TEST_F(LibTest, TrafficGeneratorSendsCountedFramesWhileOpen) {
    const uint32_t ids[] = {0x123, 0x18FF50E5};
    usbemu_set_traffic(0, 20000, ids, 2);
    EXPECT_EQ(usbemu_traffic_count(0), 0);  // nothing while nobody has the adapter
    OpenReady();
    std::vector<tCanMsg> got;
    tCanMsg batch[200];
    for (int i = 0; i < 30000 && got.size() < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int n = CAN_USB_Receive(batch, 200);
        got.insert(got.end(), batch, batch + n);
    }
    ASSERT_GE(got.size(), 300u);
    // The flush at the start may have taken the first packet: count from the
    // first frame seen.
    const uint64_t first = got[0].Data[0] | (uint64_t(got[0].Data[1]) << 8) | (uint64_t(got[0].Data[2]) << 16);
    for (size_t i = 0; i < got.size(); ++i) {
        const uint64_t n = first + i;
        ASSERT_EQ(got[i].Data[0], static_cast<uint8_t>(n)) << i;
        ASSERT_EQ(got[i].ID, ids[n % 2]) << i;
        ASSERT_EQ(got[i].IDE, n % 2 ? 4 : 0) << i;
        ASSERT_EQ(got[i].DLC, 8);
    }
    EXPECT_EQ(CAN_USB_CloseDevice(), 1);
    const long produced = usbemu_traffic_count(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(usbemu_traffic_count(0), produced);
}

TEST_F(LibTest, SoftwareUpdateStartRestartsTheAdapter) {
    OpenReady();
    usbemu_set_restart_ms(0, 100);
    tUpdatePacket start{};
    start.Step = 1;
    tUpdateReply reply{};
    ASSERT_EQ(CAN_USB_TransmitSoftUpdate(&start, &reply, 1000), 3);
    EXPECT_EQ(reply.Status, 1);
    // gone shortly after the reply, back a little later
    bool sawGone = false, sawBack = false;
    for (int i = 0; i < 12000 && !sawBack; ++i) {
        const bool present = CAN_USB_GetStatus() == 1;
        sawGone = sawGone || !present;
        sawBack = sawGone && present;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(sawGone);
    EXPECT_TRUE(sawBack);
    EXPECT_EQ(CAN_USB_StopBUS(), -19);  // the old handle died with the restart
    EXPECT_EQ(CAN_USB_CloseDevice(), 1);
    OpenReady();
    EXPECT_EQ(CAN_USB_StopBUS(), 2);
}

TEST_F(LibTest, ResetReadsTheEnvironment) {
    setenv("USBEMU_ADAPTERS", "3", 1);
    usbemu_reset();
    EXPECT_EQ(usbemu_device_count(), 3);
    setenv("USBEMU_ADAPTERS", "0", 1);
    usbemu_reset();
    EXPECT_EQ(usbemu_device_count(), 0);
    EXPECT_EQ(CAN_USB_OpenDevice(), 0);
    unsetenv("USBEMU_ADAPTERS");
    usbemu_reset();
    EXPECT_EQ(usbemu_device_count(), 1);
}

TEST_F(LibTest, ScheduledReplugComesBack) {
    OpenReady();
    usbemu_replug(0, 0, 30);
    EXPECT_EQ(usbemu_is_attached(0), 0);
    EXPECT_EQ(CAN_USB_StopBUS(), -19);
    for (int i = 0; i < 12000 && usbemu_is_attached(0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(usbemu_is_attached(0), 1);
    EXPECT_EQ(CAN_USB_OpenDevice(), 1);  // leaves the dead handle, takes the new unit
    EXPECT_EQ(CAN_USB_StopBUS(), 2);
}

// A stream read waits only until the next generated frame is due, also when the
// generator is switched on while the read already waits. At 20 frames a second
// and a 2 s time-out, a read that waited out its time-out would bring a full
// packet of 16 frames (40 became due); one woken in time brings one or two.
TEST_F(LibTest, StreamReadEndsWhenTheNextGeneratedFrameIsDue) {
    usb_dev_handle *h = ClaimAdapter();
    ASSERT_NE(h, nullptr);
    char buf[1024];

    auto framesOf = [](int count) { return count >= 3 ? (count - 3) / 15 : -1; };
    for (const bool onWhileWaiting : {false, true}) {
        SCOPED_TRACE(onWhileWaiting ? "switched on while a read waits" : "on before the reads");
        usbemu_set_traffic(0, 0, nullptr, 0);
        int first = 0;
        if (onWhileWaiting) {
            std::thread reader([&] { first = usb_bulk_read(h, 0x82, buf, sizeof buf, 2000); });
            ASSERT_EQ(usbemu_wait_stream_idle(0, 3000), 1);  // the reader waits, nothing due
            usbemu_set_traffic(0, 20, nullptr, 0);
            reader.join();
        } else {
            usbemu_set_traffic(0, 20, nullptr, 0);
            first = usb_bulk_read(h, 0x82, buf, sizeof buf, 2000);
        }
        EXPECT_GE(framesOf(first), 1);
        EXPECT_LT(framesOf(first), 16);
        for (int i = 0; i < 4; ++i) {
            const int n = usb_bulk_read(h, 0x82, buf, sizeof buf, 2000);
            EXPECT_GE(framesOf(n), 1) << i;
            EXPECT_LT(framesOf(n), 16) << i;
        }
    }
    usbemu_set_traffic(0, 0, nullptr, 0);
    EXPECT_EQ(usb_close(h), 0);
}

// The adapter gathers received frames and hands them over once a millisecond,
// 16 to a packet: at 20,833 frames a second a reader gets about two packets a
// millisecond (one full, one with the rest), never a packet per frame or two,
// and every frame in order.
TEST_F(LibTest, GeneratedTrafficComesInPacketsOfEveryFrameDue) {
    usb_dev_handle *h = ClaimAdapter();
    ASSERT_NE(h, nullptr);
    usbemu_set_traffic(0, 20833, nullptr, 0);
    char buf[1024];
    long packets = 0, frames = 0, biggest = 0;
    uint64_t next = 0;
    bool inOrder = true;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200)) {
        const int n = usb_bulk_read(h, 0x82, buf, sizeof buf, 500);
        ASSERT_GE(n, 3);
        const long count = (n - 3) / 15;
        for (long i = 0; i < count; ++i) {
            const auto *f = reinterpret_cast<const uint8_t *>(buf) + 2 + 15 * i;
            uint64_t counter = 0;
            for (int b = 7; b >= 0; --b) counter = (counter << 8) | f[7 + b];
            inOrder = inOrder && counter == next;
            next = counter + 1;
        }
        ++packets;
        frames += count;
        biggest = std::max(biggest, count);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(inOrder);
    EXPECT_LE(biggest, 16);
    // Full packets, plus at most one partly filled packet a millisecond.
    EXPECT_LE(packets, frames / 16 + static_cast<long>(ms) + 2) << frames << " frames in " << ms << " ms";
    usbemu_set_traffic(0, 0, nullptr, 0);
    EXPECT_EQ(usb_close(h), 0);
}

// A reply is one short USB packet: a read that asks for fewer bytes than it
// holds fails with the overflow error and the reply is gone, as with the real
// libusb; a read of the whole reply gets it.
TEST_F(LibTest, AReplyReadShorterThanTheReplyOverflows) {
    usb_dev_handle *h = ClaimAdapter();
    ASSERT_NE(h, nullptr);
    const char query[] = {0x4C, 0x00};
    char reply[16];
    ASSERT_EQ(usb_bulk_write(h, 0x01, query, 2, 50), 2);
    EXPECT_EQ(usb_bulk_read(h, 0x81, reply, 2, 50), -EOVERFLOW);
    EXPECT_EQ(usbemu_reply_count(0), 0);
    EXPECT_EQ(usb_bulk_read(h, 0x81, reply, sizeof reply, 20), -ETIMEDOUT);
    ASSERT_EQ(usb_bulk_write(h, 0x01, query, 2, 50), 2);
    EXPECT_EQ(usb_bulk_read(h, 0x81, reply, 10, 50), 10);
    EXPECT_EQ(usb_close(h), 0);
}

// The command log keeps the latest commands only, so a long run against the
// adapter does not grow; each entry carries the steady-clock time it came.
TEST_F(LibTest, CommandLogIsBoundedAndTimed) {
    usb_dev_handle *h = ClaimAdapter();
    ASSERT_NE(h, nullptr);
    const int total = USBEMU_LOG_CAPACITY + 10;
    const auto nsNow = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const int64_t before = nsNow();
    char reply[16];
    for (int i = 0; i < total; ++i) {
        const char cmd[] = {0x47, 0x00, static_cast<char>(i), static_cast<char>(i >> 8)};
        ASSERT_EQ(usb_bulk_write(h, 0x01, cmd, sizeof cmd, 50), 4);
        ASSERT_EQ(usb_bulk_read(h, 0x81, reply, sizeof reply, 50), 2);
    }
    const int64_t after = nsNow();
    EXPECT_EQ(usbemu_log_count(0), total);
    uint8_t got[8];
    EXPECT_EQ(usbemu_log_get(0, 9, got, sizeof got), -1);  // dropped
    EXPECT_EQ(usbemu_log_time_ns(0, 9), -1);
    ASSERT_EQ(usbemu_log_get(0, 10, got, sizeof got), 4);
    EXPECT_EQ(got[2] | (got[3] << 8), 10);
    ASSERT_EQ(usbemu_log_get(0, total - 1, got, sizeof got), 4);
    EXPECT_EQ(got[2] | (got[3] << 8), total - 1);
    int64_t last = before;
    for (int i = 10; i < total; ++i) {
        const int64_t t = usbemu_log_time_ns(0, i);
        ASSERT_GE(t, last) << i;
        last = t;
    }
    EXPECT_LE(last, after);
    usbemu_log_clear(0);
    EXPECT_EQ(usbemu_log_count(0), 0);
    EXPECT_EQ(usbemu_log_get(0, 0, got, sizeof got), -1);
    EXPECT_EQ(usb_close(h), 0);
}
