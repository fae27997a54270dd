// Throughput of the receive path: the emulated adapter hands out full stream
// packets (16 frames) as fast as they are read; the library's receive thread
// checks them and pushes every frame into its queue; this thread empties the
// queue with CAN_USB_Receive (200 at a time) in a loop. Prints frames per
// second delivered to the caller, and how many the full queue dropped.
//
// Usage: bench_pexadrin_receive [seconds] (default 2)
#include "pexadrin.h"
#include "usbemu.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    usbemu_reset();
    const uint32_t ids[] = {0x123, 0x456, 0x18FF50E5};
    usbemu_set_traffic(0, -1, ids, 3);  // a full packet on every read
    if (CAN_USB_OpenDevice() != 1) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    usbemu_wait_reader(0, 3000);

    tCanMsg batch[200];
    long received = 0;
    const long producedBefore = usbemu_traffic_count(0);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    unsigned checksum = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 64; ++i) {
            const int n = CAN_USB_Receive(batch, 200);
            received += n;
            if (n > 0) checksum += batch[n - 1].Data[0];
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long produced = usbemu_traffic_count(0) - producedBefore;
    CAN_USB_CloseDevice();

    const double fps = static_cast<double>(received) / elapsed;
    std::printf("receive path: %.0f frames/s delivered to CAN_USB_Receive (%ld frames in %.2f s)\n", fps, received,
                elapsed);
    // What was produced and not delivered was dropped by the full queue (give
    // or take the up to 9999 frames queued at the start and at the end).
    std::printf("adapter produced %.0f frames/s meanwhile; the queue dropped about %ld frames (checksum %u)\n",
                static_cast<double>(produced) / elapsed, produced > received ? produced - received : 0L,
                checksum & 0xFF);
    std::printf("target 2000000 frames/s: %s\n", fps >= 2000000.0 ? "met" : "NOT met");
    return 0;
}
