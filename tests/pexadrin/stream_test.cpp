// The frame stream: which packets the receive thread takes, and the bounded
// frame queue behind CAN_USB_Receive.
#include "libfixture.h"
#include "usbdriver.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace {

// Wire form of one frame, 15 bytes: the identifier low byte first, IDE and RTR bytes left at 0,
// DLC 8, then eight data bytes id + i cut to 8 bits.
Bytes FrameBytes(uint32_t id) {
    Bytes b{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
            static_cast<uint8_t>(id >> 24), 0, 0, 8};
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(id + i));
    return b;
}

// Byte sum kept modulo 256, then inverted, the same rule CalcChecksum is held to below; {0x10,
// 0x20, 0x30} sums to 0x60 and gives 0x9F.
uint8_t Checksum(const Bytes &payload) {
    uint8_t sum = 0;
    for (uint8_t b : payload) sum = static_cast<uint8_t>(sum + b);
    return static_cast<uint8_t>(sum ^ 0xFF);
}

// Length, payload, checksum, then any trailing bytes.
Bytes Packet(const Bytes &payload, const Bytes &trailing = {}) {
    Bytes p;
    p.reserve(3 + payload.size() + trailing.size());
    // The payload length goes first as two bytes, low byte first; the checksum covers only the
    // payload, not the length.
    p.push_back(static_cast<uint8_t>(payload.size()));
    p.push_back(static_cast<uint8_t>(payload.size() >> 8));
    for (uint8_t b : payload) p.push_back(b);
    p.push_back(Checksum(payload));
    for (uint8_t b : trailing) p.push_back(b);
    return p;
}

Bytes Frames(std::initializer_list<uint32_t> ids) {
    Bytes payload;
    for (uint32_t id : ids) {
        Bytes f = FrameBytes(id);
        payload.insert(payload.end(), f.begin(), f.end());
    }
    return payload;
}

}  // namespace

TEST_F(LibTest, StreamPacketsOfEveryShape) {
    Bytes sixteen;
    for (uint32_t i = 0; i < 16; ++i) {
        Bytes f = FrameBytes(0x300 + i);
        sixteen.insert(sixteen.end(), f.begin(), f.end());
    }
    Bytes twentyPayload = Frames({0x201});
    twentyPayload.insert(twentyPayload.end(), {1, 2, 3, 4, 5});
    Bytes badChecksum = Packet(Frames({0x401, 0x402}));
    badChecksum.back() ^= 0x10;
    Bytes shortForLength = Packet(Frames({0x501, 0x502}));
    shortForLength.resize(shortForLength.size() - 1);
    Bytes lengthTooLarge = Packet(Frames({0x601}));
    // This packet is 2 + 15 + 1 = 18 bytes, but a length of 30 needs 33, so the length reaches
    // past the end of the read.
    lengthTooLarge[0] = 30;  // claims two frames, carries one
    // Sixteen frames make a 240-byte payload, so the packet is 243 bytes. Twelve trailing zeros
    // make a 255-byte read, whose frames are taken, and thirteen make a 256-byte read, which
    // yields no frames.
    Bytes full256 = Packet(sixteen, Bytes(13, 0));
    Bytes full255 = Packet(sixteen, Bytes(12, 0));

    std::vector<uint32_t> sixteenIds;
    for (uint32_t i = 0; i < 16; ++i) sixteenIds.push_back(0x300 + i);

    struct Case {
        std::string name;
        Bytes packet;
        std::vector<uint32_t> ids;
    };
    const std::vector<Case> cases = {
        {"two frames (33 bytes, L 30)", Packet(Frames({0x101, 0x102})), {0x101, 0x102}},
        {"L 20: one frame, 5 bytes ignored", Packet(twentyPayload), {0x201}},
        {"empty payload, checksum FF", Bytes{0, 0, 0xFF}, {}},
        {"bytes after the checksum", Packet(Frames({0x701}), Frames({0x702})), {0x701}},
        {"sixteen frames in 255 bytes", full255, sixteenIds},
        {"256-byte read", full256, {}},
        {"one checksum bit wrong", badChecksum, {}},
        {"read shorter than L + 3", shortForLength, {}},
        {"length beyond the read", lengthTooLarge, {}},
        {"zero-length read", Bytes{}, {}},
    };
    ASSERT_EQ(full256.size(), 256u);
    ASSERT_EQ(full255.size(), 255u);

    OpenReady();
    // Every case is drained before the next one is injected, so a rejected packet shows as an
    // empty identifier list and cannot pick up frames from its neighbour.
    for (const Case &c : cases) {
        usbemu_inject_packet(0, c.packet.data(), static_cast<int>(c.packet.size()));
        const auto got = Drain();
        std::vector<uint32_t> ids;
        for (const tCanMsg &m : got) ids.push_back(m.ID);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST_F(LibTest, FramesKeepTheirBytes) {
    OpenReady();
    // Identifier bytes 78 56 34 12, taken low byte first, give 0x12345678; the IDE, RTR and DLC
    // bytes are not masked.
    const Bytes frame = {0x78, 0x56, 0x34, 0x12, 0x04, 0x82, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes p = Packet(frame);
    usbemu_inject_packet(0, p.data(), static_cast<int>(p.size()));
    const auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ID, 0x12345678u);
    EXPECT_EQ(got[0].IDE, 0x04);
    EXPECT_EQ(got[0].RTR, 0x82);  // passed through, readers mask it
    EXPECT_EQ(got[0].DLC, 0x0F);
    EXPECT_EQ(Bytes(got[0].Data, got[0].Data + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(LibTest, QueueHolds9999FramesAndDropsTheNewest) {
    OpenReady();
    std::vector<usbemu_frame> frames;
    for (uint32_t i = 0; i < 10000; ++i) frames.push_back(Frame(i));
    // Ten thousand frames go into a queue that holds 9999, so frames 0 to 9998 stay and frame 9999
    // is dropped.
    usbemu_inject_frames(0, frames.data(), static_cast<int>(frames.size()));
    ASSERT_EQ(usbemu_wait_stream_idle(0, 10000), 1);

    tCanMsg one[1];
    // Taking frame 0 frees one place: 20000 fills it and 20001 finds the queue full again. The
    // drain then yields 1 to 9998 followed by 20000, 9999 frames in all.
    ASSERT_EQ(CAN_USB_Receive(one, 1), 1);
    EXPECT_EQ(one[0].ID, 0u);
    const usbemu_frame late = Frame(20000);  // room for exactly one more
    const usbemu_frame later = Frame(20001);
    usbemu_inject_frames(0, &late, 1);
    usbemu_inject_frames(0, &later, 1);

    const auto got = Drain();
    ASSERT_EQ(got.size(), 9999u);
    for (uint32_t i = 0; i < 9998; ++i) ASSERT_EQ(got[i].ID, i + 1) << i;
    EXPECT_EQ(got.back().ID, 20000u);  // 9999 was dropped when full, so was 20001
}

TEST(Checksum, IsTheOnesComplementOfTheByteSum) {
    const uint8_t none[1] = {0};
    // A zero-length input sums to 0, so the result is 0xFF, the same value an empty packet carries
    // in the stream cases.
    EXPECT_EQ(CUSBDriver::CalcChecksum(none, 0), 0xFF);
    const uint8_t wraps[] = {0xFF, 0x02};  // sum 0x101 wraps to 0x01
    EXPECT_EQ(CUSBDriver::CalcChecksum(wraps, 2), 0xFE);
    const uint8_t bytes[] = {0x10, 0x20, 0x30};
    EXPECT_EQ(CUSBDriver::CalcChecksum(bytes, 3), static_cast<uint8_t>(~0x60));
}

TEST_F(LibTest, StaleDataIsFlushedAtOpenAndNothingLaterIsLost) {
    const usbemu_frame stale = Frame(0x0AA);
    // The stale frame is in the adapter before the open and must be flushed. The fresh one comes
    // right after the open, perhaps while the flush is still running, and must still arrive, so
    // exactly one frame with identifier 0x0BB is expected.
    usbemu_inject_frames(0, &stale, 1);  // waiting in the adapter before the open
    ASSERT_EQ(CAN_USB_OpenDevice(), 1);
    const usbemu_frame fresh = Frame(0x0BB);
    usbemu_inject_frames(0, &fresh, 1);  // at once, while the thread may still flush
    ASSERT_EQ(usbemu_wait_reader(0, 3000), 1);
    const auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ID, 0x0BBu);
}

// The receive thread pushes full packets as fast as it can read them while two
// pollers take frames concurrently: every frame reaches exactly one poller,
// whole, and each poller sees the stream's order. The full queue may drop
// frames, never duplicate or tear one.
TEST_F(LibTest, ConcurrentPollersTakeEveryQueuedFrameOnceAndWhole) {
    const uint32_t ids[] = {0x100, 0x18FF50E5, 0x300};
    usbemu_set_traffic(0, -1, ids, 3);
    OpenReady();
    constexpr size_t kWanted = 100000;
    std::atomic<size_t> taken{0};
    std::vector<std::vector<uint64_t>> seen(2);
    std::vector<std::thread> pollers;
    for (auto &mine : seen)
        pollers.emplace_back([&taken, &ids, &mine] {
            tCanMsg batch[200];
            while (taken.load() < kWanted) {
                const int n = CAN_USB_Receive(batch, 200);
                for (int i = 0; i < n; ++i) {
                    uint64_t counter = 0;
                    // Data[0] is the counter's lowest byte and Data[7] its highest; the identifier
                    // is expected to cycle through ids in the order the counter counts.
                    for (int b = 7; b >= 0; --b) counter = (counter << 8) | batch[i].Data[b];
                    // torn frames show as an identifier that does not belong to the counter
                    if (batch[i].ID != ids[counter % 3] || batch[i].DLC != 8) counter = ~uint64_t{0};
                    mine.push_back(counter);
                }
                // The pollers stop only once their combined count reaches kWanted, and each may
                // overshoot by a batch, hence the check for at least kWanted below.
                taken += static_cast<size_t>(n);
            }
        });
    for (auto &t : pollers) t.join();
    std::vector<uint64_t> all;
    for (const auto &mine : seen) {
        // Sorted with no equal neighbours means strictly increasing, so each poller saw the
        // stream's order. After merging and sorting, the absence of equal neighbours shows that no
        // frame reached both pollers; gaps from dropped frames are allowed.
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        EXPECT_TRUE(std::adjacent_find(mine.begin(), mine.end()) == mine.end());
        all.insert(all.end(), mine.begin(), mine.end());
    }
    ASSERT_GE(all.size(), kWanted);
    EXPECT_EQ(std::count(all.begin(), all.end(), ~uint64_t{0}), 0);
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(std::adjacent_find(all.begin(), all.end()) == all.end());
}
