// Behaviour of the emulated adapter that the programs' tests and runs rely on:
// the traffic generator, the restart after a device-software update, replug.
#include "libfixture.h"

#include <usb.h>

#include <cstdlib>

TEST_F(LibTest, TrafficGeneratorSendsCountedFramesWhileOpen) {
    const uint32_t ids[] = {0x123, 0x18FF50E5};
    usbemu_set_traffic(0, 20000, ids, 2);
    EXPECT_EQ(usbemu_traffic_count(0), 0);  // nothing while nobody has the adapter
    OpenReady();
    std::vector<tCanMsg> got;
    tCanMsg batch[200];
    for (int i = 0; i < 400 && got.size() < 300; ++i) {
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
    for (int i = 0; i < 300 && !sawBack; ++i) {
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
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(usbemu_is_attached(0), 1);
    EXPECT_EQ(CAN_USB_OpenDevice(), 1);  // leaves the dead handle, takes the new unit
    EXPECT_EQ(CAN_USB_StopBUS(), 2);
}

// A stream read waits only until the next generated frame is due, also when the
// generator is switched on while the read already waits. At 20 frames a second
// and a 2 s time-out, a read that waited out its time-out would bring a full
// packet of 16 frames (40 became due); one woken in time brings one or two.
TEST_F(LibTest, StreamReadEndsWhenTheNextGeneratedFrameIsDue) {
    usb_init();
    usb_find_busses();
    usb_find_devices();
    usb_dev_handle *h = usb_open(usb_get_busses()->devices);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(usb_claim_interface(h, 0), 0);
    char buf[1024];
    usb_bulk_read(h, 0x82, buf, 64, 1);  // the flush read after the claim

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
