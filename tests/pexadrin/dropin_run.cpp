// Runs the shared library as the programs load it, against the drop-in
// libusb-0.1.so.4 of the emulator, with the traffic generator of the
// environment: open, configure, receive generated frames, loop a frame back in
// self-test mode, close. Exits non-zero on the first failure.
#include "pexadrin.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

int Fail(const char *what) {
    std::fprintf(stderr, "pexadrin_dropin_run: %s\n", what);
    CAN_USB_CloseDevice();
    return 1;
}

}  // namespace

int main() {
    if (CAN_USB_OpenDevice() != 1) return Fail("no adapter (is LD_LIBRARY_PATH set to bin/emu?)");
    tCanInitConfig config{};
    config.WorkMode = 1;
    config.BRP = 3;
    config.TS1 = 12;
    config.TS2 = 3;
    if (CAN_USB_SetInitConfig(&config) < 1) return Fail("initial configuration refused");

    tCanMsg frames[200];
    int generated = 0;
    bool sawExtended = false;
    for (int i = 0; i < 30000 && generated < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int n = CAN_USB_Receive(frames, 200);
        for (int k = 0; k < n; ++k) sawExtended = sawExtended || frames[k].ID == 0x18FF50E5;
        generated += n;
    }
    if (generated < 100) return Fail("generated traffic did not arrive");
    if (!sawExtended) return Fail("identifiers of USBEMU_TRAFFIC_IDS not used");

    tCanMsg sent{};
    sent.ID = 0x7AB;
    sent.DLC = 1;
    sent.Data[0] = 0x5A;
    if (CAN_USB_Transmit(&sent) != 2) return Fail("transmit not acknowledged");
    bool looped = false;
    for (int i = 0; i < 30000 && !looped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int n = CAN_USB_Receive(frames, 200);
        for (int k = 0; k < n; ++k) looped = looped || (frames[k].ID == 0x7AB && frames[k].Data[0] == 0x5A);
    }
    if (!looped) return Fail("self-test frame did not come back");

    tCanStatus status{};
    if (CAN_USB_ReadStatus(&status) != 10) return Fail("status query failed");
    if (CAN_USB_StopBUS() != 2) return Fail("stop not acknowledged");
    if (CAN_USB_CloseDevice() != 1) return Fail("close failed");
    std::printf("pexadrin_dropin_run: ok (%d generated frames)\n", generated);
    return 0;
}
