// Shared set-up of the library tests: a fresh emulated adapter per test and
// the library's device closed afterwards.
#ifndef TESTS_PEXADRIN_LIBFIXTURE_H
#define TESTS_PEXADRIN_LIBFIXTURE_H

#include "pexadrin.h"
#include "usbemu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

class LibTest : public ::testing::Test {
protected:
    void SetUp() override { usbemu_reset(); }
    void TearDown() override {
        Pexadrin_SetMessageHook(nullptr);
        CAN_USB_CloseDevice();
        usbemu_reset();
    }

    // Opens the library on the emulated adapter and waits until its receive
    // thread has flushed and is reading the stream.
    void OpenReady(int dev = 0) {
        ASSERT_EQ(CAN_USB_OpenDevice(), 1);
        ASSERT_EQ(usbemu_wait_reader(dev, 3000), 1);
        usbemu_log_clear(dev);
    }

    static Bytes Logged(int index, int dev = 0) {
        uint8_t buf[256];
        const int n = usbemu_log_get(dev, index, buf, sizeof buf);
        return n < 0 ? Bytes{} : Bytes(buf, buf + n);
    }

    // Waits until the receive thread has handled everything injected, then
    // takes every queued frame.
    static std::vector<tCanMsg> Drain(int dev = 0) {
        EXPECT_EQ(usbemu_wait_stream_idle(dev, 3000), 1);
        std::vector<tCanMsg> all;
        tCanMsg batch[200];
        for (;;) {
            const int n = CAN_USB_Receive(batch, 200);
            if (n <= 0) break;
            all.insert(all.end(), batch, batch + n);
        }
        return all;
    }

    static usbemu_frame Frame(uint32_t id, uint8_t dlc = 8, uint8_t seed = 0) {
        usbemu_frame f{};
        f.id = id;
        f.ide = id > 0x7FF ? 4 : 0;
        f.dlc = dlc;
        for (int i = 0; i < 8; ++i) f.data[i] = static_cast<uint8_t>(seed + i);
        return f;
    }
};

#endif
