// The twenty exported functions: results without a device, the bytes every
// command puts on the wire, query and update replies, receiving, presence.
#include "libfixture.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <future>
#include <string>

namespace {

// Exercises the exported CAN_USB_* functions against the emulated adapter and checks their results
// and the bytes they send. Helpers build sample records whose multi-byte fields have distinct
// bytes, so byte order shows on the wire: this filter's FR1 of 0x11223344 goes out as 44 33 22 11.
// Each test sets the adapter's behaviour through usbemu_* calls (faults, reply lengths, overridden
// replies, injected frames, attach and detach), calls library functions and then reads the command
// log with Logged and usbemu_log_count. Tests that compare Logged(i) by index expect the log to
// hold only their own commands once OpenReady returns.
tCanFilter SampleFilter() {
    tCanFilter f{};
    f.Bank = 5;
    f.FilterMode = 1;
    f.Scale = 1;
    f.FR1 = 0x11223344;
    f.FR2 = 0xA0B0C0D0;
    f.FIFO = 1;
    f.Enable = 1;
    return f;
}

// Value 0x04030201 shows its byte order on the wire (0x01 first), and the 56 data bytes run 0xC0,
// 0xC1 and so on, so a misplaced byte is visible in the logged update command.
tUpdatePacket Block(uint8_t step) {
    tUpdatePacket p{};
    p.Step = step;
    p.Value = 0x04030201;
    p.Len = 56;
    for (int i = 0; i < 56; ++i) p.Data[i] = static_cast<uint8_t>(0xC0 + i);
    return p;
}

// closedResult is what the call must return with no device open: -1 for the commands and queries,
// 0 for the two update calls, Receive, GetStatus and CloseDevice.
struct Call {
    std::string name;
    std::function<int()> call;
    int closedResult;
};

// The records are static because the lambdas capture nothing and must still reach them after this
// returns. The nineteen calls leave out OpenDevice, which would open a device. The update calls
// get a valid block and a 100 ms time-out, so any refusal can only come from the missing device.
std::vector<Call> AllCalls() {
    static tCanParam param{};
    static tCanFilter filter{};
    static tCanInitConfig config{};
    static tCanMsg msg{};
    static tCanStatus status{};
    static uint32_t v0, v1;
    static tUpdatePacket block = Block(1);
    static tUpdateReply reply{};
    return {
        {"ResetDevice", [] { return CAN_USB_ResetDevice(); }, -1},
        {"SendDummy", [] { return CAN_USB_SendDummy(); }, -1},
        {"StopBUS", [] { return CAN_USB_StopBUS(); }, -1},
        {"CANSleep", [] { return CAN_USB_CANSleep(); }, -1},
        {"CANWakeup", [] { return CAN_USB_CANWakeup(); }, -1},
        {"DetectBaudRate", [] { return CAN_USB_DetectBaudRate(1); }, -1},
        {"SetVRes", [] { return CAN_USB_SetVRes(1); }, -1},
        {"SetCANParam", [] { return CAN_USB_SetCANParam(&param); }, -1},
        {"SetFilter", [] { return CAN_USB_SetFilter(&filter); }, -1},
        {"SetFastFilter", [] { return CAN_USB_SetFastFilter(&filter); }, -1},
        {"SetInitConfig", [] { return CAN_USB_SetInitConfig(&config); }, -1},
        {"Transmit", [] { return CAN_USB_Transmit(&msg); }, -1},
        {"ReadStatus", [] { return CAN_USB_ReadStatus(&status); }, -1},
        {"GetDevVersion", [] { return CAN_USB_GetDevVersion(&v0, &v1); }, -1},
        {"TransmitFwUpdate", [] { return CAN_USB_TransmitFwUpdate(&block, &reply, 100); }, 0},
        {"TransmitSoftUpdate", [] { return CAN_USB_TransmitSoftUpdate(&block, &reply, 100); }, 0},
        {"Receive", [] { tCanMsg m[4]; return CAN_USB_Receive(m, 4); }, 0},
        {"GetStatus", [] { return static_cast<int>(CAN_USB_GetStatus()); }, 0},
        {"CloseDevice", [] { return CAN_USB_CloseDevice(); }, 0},
    };
}

}  // namespace

// The first pass runs before any open, the second after an open and close. Clearing the log drops
// whatever the open and close wrote, so the count at the end covers only the calls made without a
// device.
TEST_F(LibTest, WithoutDeviceEveryFunctionFailsAndNothingReachesTheAdapter) {
    for (const bool afterClose : {false, true}) {
        if (afterClose) {
            ASSERT_EQ(CAN_USB_OpenDevice(), 1);
            ASSERT_EQ(CAN_USB_CloseDevice(), 1);
        }
        usbemu_log_clear(0);
        for (const Call &c : AllCalls()) EXPECT_EQ(c.call(), c.closedResult) << c.name << " afterClose=" << afterClose;
        EXPECT_EQ(usbemu_log_count(0), 0);
    }
}

// A null record pointer fails the function and sends nothing, with or without
// a device open.
TEST_F(LibTest, NullRecordPointerFailsWithoutACrash) {
    // Static so that the captureless lambdas below can take their addresses.
    static uint32_t word;
    static tUpdatePacket block = Block(3);
    static tUpdateReply reply;
    const std::vector<std::pair<std::string, std::function<int()>>> calls = {
        {"SetCANParam", [] { return CAN_USB_SetCANParam(nullptr); }},
        {"SetFilter", [] { return CAN_USB_SetFilter(nullptr); }},
        {"SetFastFilter", [] { return CAN_USB_SetFastFilter(nullptr); }},
        {"SetInitConfig", [] { return CAN_USB_SetInitConfig(nullptr); }},
        {"Transmit", [] { return CAN_USB_Transmit(nullptr); }},
        {"Receive", [] { return CAN_USB_Receive(nullptr, 4); }},
        {"ReadStatus", [] { return CAN_USB_ReadStatus(nullptr); }},
        {"GetDevVersion first", [] { return CAN_USB_GetDevVersion(nullptr, &word); }},
        {"GetDevVersion second", [] { return CAN_USB_GetDevVersion(&word, nullptr); }},
        {"TransmitFwUpdate block", [] { return CAN_USB_TransmitFwUpdate(nullptr, &reply, 50); }},
        {"TransmitFwUpdate reply", [] { return CAN_USB_TransmitFwUpdate(&block, nullptr, 50); }},
        {"TransmitSoftUpdate block", [] { return CAN_USB_TransmitSoftUpdate(nullptr, &reply, 50); }},
        {"TransmitSoftUpdate reply", [] { return CAN_USB_TransmitSoftUpdate(&block, nullptr, 50); }},
    };
    // The closed pass also expects 0, not the -1 a command gives without a device:
    // SetCANParam(nullptr) with nothing open returns 0. The null check is therefore made before
    // the device check.
    for (const bool open : {false, true}) {
        if (open) OpenReady();
        for (const auto &[name, call] : calls) EXPECT_EQ(call(), 0) << name << (open ? " (open)" : " (closed)");
        EXPECT_EQ(usbemu_log_count(0), 0) << (open ? "open" : "closed");
    }
    // A result of 2 shows that the refused calls left the open handle usable.
    EXPECT_EQ(CAN_USB_StopBUS(), 2);  // the device is still fine
}

// libusb 0.1 takes a time-out of 0 as none at all: an update block with a
// time-out of 0 or less is refused as a null record is (nothing sent, 0),
// so that it never holds the command lock for as long as the adapter stays
// silent. A status query on another thread and a close return as well.
TEST_F(LibTest, UpdateBlockWithoutATimeOutIsRefused) {
    // The time-outs cover zero, a negative value and INT_MIN, for both kinds of update block.
    struct Case {
        const char *name;
        bool firmware;
        int timeoutMs;
    };
    const Case cases[] = {
        {"firmware, 0", true, 0},
        {"firmware, -1", true, -1},
        {"software, 0", false, 0},
        {"software, lowest int", false, INT_MIN},
    };
    constexpr auto kDeadline = std::chrono::seconds(60);  // reached only when a call waits without end
    using std::future_status;
    for (const Case &c : cases) {
        OpenReady();
        // A silent adapter makes any block that does go out wait on its reply, so a call that does
        // not refuse hangs and shows up at the deadline.
        usbemu_set_faults(0, USBEMU_SILENT);  // every reply held back
        auto update = std::async(std::launch::async, [&c] {
            const tUpdatePacket block = Block(3);
            tUpdateReply reply{0x77, 0x77};
            const int r = c.firmware ? CAN_USB_TransmitFwUpdate(&block, &reply, c.timeoutMs)
                                     : CAN_USB_TransmitSoftUpdate(&block, &reply, c.timeoutMs);
            // Returns 0 only when the call refused and left the reply untouched. Any other outcome
            // comes back as 100 plus the result, so a reply changed under a result of 0 shows as
            // 100.
            return r == 0 && reply.Step == 0x77 && reply.Status == 0x77 ? r : 100 + r;
        });
        // Either the call refused the block, or the block went out and the
        // exchange waits for its reply: only then do the others start.
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        // Waits until the update call has returned, or its command has reached the log, or the
        // deadline has passed. The other two calls only start once the update has either refused
        // or is waiting on the lock.
        while (update.wait_for(std::chrono::milliseconds(5)) != future_status::ready && usbemu_log_count(0) == 0 &&
               std::chrono::steady_clock::now() < until) {
        }
        auto status = std::async(std::launch::async, [] {
            tCanStatus st{};
            return CAN_USB_ReadStatus(&st);
        });
        // Close runs alongside the status query, so it must not be blocked by an update exchange
        // that holds the command lock.
        auto close = std::async(std::launch::async, [] { return CAN_USB_CloseDevice(); });
        const bool returned = update.wait_for(kDeadline) == future_status::ready &&
                              status.wait_for(kDeadline) == future_status::ready &&
                              close.wait_for(kDeadline) == future_status::ready;
        // Futures from std::async block in their destructors until their threads finish. Detaching
        // the unit first ends the waiting reads, so the return does not hang the test.
        if (!returned) {
            ADD_FAILURE() << c.name << ": a call still waits";
            usbemu_detach(0);  // ends every read in progress
            return;
        }
        EXPECT_EQ(update.get(), 0) << c.name;
        // The query gets -1 whichever way it ends: the silent adapter times it out, or the close
        // removes the device first.
        EXPECT_EQ(status.get(), -1) << c.name;  // silent adapter, or closed first
        EXPECT_EQ(close.get(), 1) << c.name;
        // Besides the return values, the log must show that neither update command code ever
        // reached the adapter.
        for (int i = 0; i < usbemu_log_count(0); ++i) {
            const Bytes sent = Logged(i);
            EXPECT_TRUE(sent.empty() || (sent[0] != CMD_FW_UPDATE && sent[0] != CMD_SOFT_UPDATE)) << c.name;
        }
        // Clears the fault for the next case, which reopens the device through OpenReady because
        // the close returned 1.
        usbemu_set_faults(0, 0);
    }
}

// Neither unit qualifies: one has a foreign vendor, the other the adapter's vendor with product
// 0x0518. The open must fail and leave no unit opened, and StopBUS gives -1 as it does with no
// device.
TEST_F(LibTest, OpenWithoutAdapterFailsAndHoldsNothing) {
    usbemu_clear_devices();
    usbemu_add_device(1, 0x1234, 0x5678);
    usbemu_add_device(1, USBEMU_VENDOR_ID, 0x0518);
    EXPECT_EQ(CAN_USB_OpenDevice(), 0);
    EXPECT_EQ(CAN_USB_StopBUS(), -1);
    EXPECT_EQ(usbemu_open_count(0), 0);
    EXPECT_EQ(usbemu_open_count(1), 0);
}

TEST_F(LibTest, EveryCommandWritesItsBytes) {
    OpenReady();
    // The second field goes out as a 16-bit little-endian value (0x0123 gives 0x23 0x01), and the
    // others as single bytes.
    tCanParam param{0, 0x0123, 0, 3, 2};
    tCanFilter filter = SampleFilter();
    tCanInitConfig config{};
    config.Bank = 2;
    config.FilterMode = 0;
    config.Scale = 1;
    config.FR1 = 0x80000004;
    config.FR2 = 0x0000FFFE;
    config.FIFO = 1;
    config.Enable = 1;
    config.WorkMode = 1;
    // BRP is sent as two little-endian bytes, 0x03 0x02, between the work-mode and SJW bytes.
    config.BRP = 0x0203;
    config.SJW = 1;
    config.TS1 = 12;
    config.TS2 = 3;
    config.ResCode = 0x5A;
    tCanMsg msg{};
    msg.ID = 0x12345678;
    msg.IDE = 4;
    msg.RTR = 0;
    msg.DLC = 2;
    msg.Data[0] = 0x11;
    msg.Data[1] = 0x22;

    struct Case {
        std::string name;
        std::function<int()> call;
        Bytes bytes;
    };
    // ResetDevice, SendDummy and StopBUS send one code byte, and the rest send a code followed by
    // 0x00. DetectBaudRate and SetVRes send only the low byte, so 0x101 gives 0x01 and -1 gives
    // 0xFF. Transmit always sends eight data bytes, padding past DLC with zeros: 17 bytes in all.
    const std::vector<Case> cases = {
        {"ResetDevice", [] { return CAN_USB_ResetDevice(); }, {0x40}},
        {"SendDummy", [] { return CAN_USB_SendDummy(); }, {0xFF}},
        {"StopBUS", [] { return CAN_USB_StopBUS(); }, {0x44}},
        {"CANSleep", [] { return CAN_USB_CANSleep(); }, {0x46, 0x00}},
        {"CANWakeup", [] { return CAN_USB_CANWakeup(); }, {0x47, 0x00}},
        {"DetectBaudRate on", [] { return CAN_USB_DetectBaudRate(1); }, {0x48, 0x00, 0x01}},
        {"DetectBaudRate low byte", [] { return CAN_USB_DetectBaudRate(0x101); }, {0x48, 0x00, 0x01}},
        {"DetectBaudRate off", [] { return CAN_USB_DetectBaudRate(0); }, {0x48, 0x00, 0x00}},
        {"SetVRes low byte", [] { return CAN_USB_SetVRes(0x1A0); }, {0x4D, 0x00, 0xA0}},
        {"SetVRes negative", [] { return CAN_USB_SetVRes(-1); }, {0x4D, 0x00, 0xFF}},
        {"SetCANParam", [&] { return CAN_USB_SetCANParam(&param); }, {0x49, 0x00, 0x00, 0x23, 0x01, 0x00, 0x03, 0x02}},
        {"SetFilter",
         [&] { return CAN_USB_SetFilter(&filter); },
         {0x4A, 0x00, 5, 1, 1, 0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0, 1, 1}},
        {"SetFastFilter",
         [&] { return CAN_USB_SetFastFilter(&filter); },
         {0x4B, 0x00, 5, 1, 1, 0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0, 1, 1}},
        {"SetInitConfig",
         [&] { return CAN_USB_SetInitConfig(&config); },
         {0x41, 0x00, 2, 0, 1, 0x04, 0x00, 0x00, 0x80, 0xFE, 0xFF, 0x00, 0x00, 1, 1, 1, 0x03, 0x02, 1, 12, 3, 0x5A}},
        {"Transmit",
         [&] { return CAN_USB_Transmit(&msg); },
         {0x42, 0x00, 0x78, 0x56, 0x34, 0x12, 0x04, 0x00, 0x02, 0x11, 0x22, 0, 0, 0, 0, 0, 0}},
    };
    // Log index i must match case i, so every acknowledged command (result 2) writes exactly one
    // log entry. The final count confirms that nothing extra was sent.
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].call(), 2) << cases[i].name;
        EXPECT_EQ(Logged(static_cast<int>(i)), cases[i].bytes) << cases[i].name;
    }
    EXPECT_EQ(usbemu_log_count(0), static_cast<int>(cases.size()));
}

// Only the bytes are checked here, not the results.
TEST_F(LibTest, QueriesAndUpdatesWriteTheirBytes) {
    OpenReady();
    tCanStatus st{};
    uint32_t a = 0, b = 0;
    tUpdateReply reply{};
    const tUpdatePacket block = Block(3);
    CAN_USB_ReadStatus(&st);
    CAN_USB_GetDevVersion(&a, &b);
    CAN_USB_TransmitSoftUpdate(&block, &reply, 100);
    CAN_USB_TransmitFwUpdate(&block, &reply, 100);
    EXPECT_EQ(Logged(0), (Bytes{0x4C, 0x00}));
    EXPECT_EQ(Logged(1), (Bytes{0x4E, 0x00}));
    // An update command is its code, 0x80 for software and 0x81 for firmware, followed by the
    // first 62 bytes of the record as laid out in memory: Step at byte 1, then Value from byte 2.
    Bytes soft{0x80};
    const auto *raw = reinterpret_cast<const uint8_t *>(&block);
    soft.insert(soft.end(), raw, raw + 62);
    Bytes fw = soft;
    fw[0] = 0x81;
    EXPECT_EQ(Logged(2), soft);
    EXPECT_EQ(Logged(3), fw);
    EXPECT_EQ(soft.size(), 63u);
    EXPECT_EQ(soft[2], 0x01);  // Value little-endian right after the step
}

// The command result is the number of reply bytes read: a full acknowledgement gives 2, a one-byte
// override gives 1. A silent adapter gives -ETIMEDOUT. A failed write gives -EIO and a zero-byte
// write gives 0, both with nothing logged.
TEST_F(LibTest, CommandResultFollowsTheExchange) {
    OpenReady();
    struct Case {
        const char *name;
        unsigned faults;
        Bytes override;
        bool useOverride;
        int result;
        int logged;
    };
    const Case cases[] = {
        {"acknowledged", 0, {}, false, 2, 1},
        {"one-byte acknowledgement", 0, {0x44}, true, 1, 1},
        {"no acknowledgement", USBEMU_SILENT, {}, false, -ETIMEDOUT, 1},
        {"write failed", USBEMU_FAIL_WRITE, {}, false, -EIO, 0},
        {"nothing written", USBEMU_WRITE_ZERO, {}, false, 0, 0},
    };
    for (const Case &c : cases) {
        usbemu_log_clear(0);
        usbemu_set_faults(0, c.faults);
        // The override applies only to the next reply, so it does not carry into the cases after
        // it.
        if (c.useOverride) usbemu_override_next_reply(0, c.override.data(), static_cast<int>(c.override.size()));
        EXPECT_EQ(CAN_USB_StopBUS(), c.result) << c.name;
        EXPECT_EQ(usbemu_log_count(0), c.logged) << c.name;
    }
}

// The records start with sentinel values, so a short or missing reply that wrote into them would
// show. Here a failed write gives -1, unlike the -EIO StopBUS returns.
TEST_F(LibTest, QueryRepliesFillTheRecordOnlyWhenComplete) {
    OpenReady();
    usbemu_set_status(0, 0x01020304, 0x7F12A065);
    usbemu_set_version(0, 0xCAFEBABE, 0x00C0FFEE);
    struct Case {
        const char *name;
        int replyLength;  // -1: no reply at all
        unsigned faults;
        int result;
    };
    const Case cases[] = {
        {"complete", 10, 0, 10},
        {"nine bytes", 9, 0, 0},
        {"echo only", 2, 0, 0},
        {"no reply", -1, 0, -1},
        {"write failed", 10, USBEMU_FAIL_WRITE, -1},
        {"nothing written", 10, USBEMU_WRITE_ZERO, 0},
    };
    for (const Case &c : cases) {
        // A reply length of -1 stands for no reply, given as the silent fault with the length left
        // at 10.
        usbemu_set_faults(0, c.faults | (c.replyLength < 0 ? unsigned{USBEMU_SILENT} : 0u));
        usbemu_set_query_reply_length(0, c.replyLength < 0 ? 10 : c.replyLength);
        tCanStatus st{0xAAAAAAAA, 0xBBBBBBBB};
        EXPECT_EQ(CAN_USB_ReadStatus(&st), c.result) << c.name;
        uint32_t v0 = 0x55, v1 = 0x66;
        EXPECT_EQ(CAN_USB_GetDevVersion(&v0, &v1), c.result) << c.name;
        if (c.result == 10) {
            EXPECT_EQ(st.Word0, 0x01020304u);
            EXPECT_EQ(st.ESR, 0x7F12A065u);
            EXPECT_EQ(v0, 0xCAFEBABEu);
            EXPECT_EQ(v1, 0x00C0FFEEu);
        } else {
            EXPECT_EQ(st.Word0, 0xAAAAAAAAu) << c.name;
            EXPECT_EQ(st.ESR, 0xBBBBBBBBu) << c.name;
            EXPECT_EQ(v0, 0x55u) << c.name;
            EXPECT_EQ(v1, 0x66u) << c.name;
        }
    }
}

TEST_F(LibTest, UpdateReplyCountsOnlyWithRightCodeAndEcho) {
    OpenReady();
    // With -1, the software block sent below is expected to be answered like the others, with the
    // same handle still open for the cases that follow.
    usbemu_set_restart_ms(0, -1);
    struct Case {
        const char *name;
        bool firmware;
        Bytes reply;  // empty: silent
        int result;
    };
    // A reply is the kind code (0x89 for firmware, 0x88 for software), the echoed step and a
    // status. It counts (3) only when the code matches the block's kind and the echo matches Step
    // 3. A status of 0 still counts: refusal shows in reply.Status, not in the result.
    const Case cases[] = {
        {"firmware accepted", true, {0x89, 0x03, 0x01}, 3},
        {"firmware refused", true, {0x89, 0x03, 0x00}, 3},
        {"software accepted", false, {0x88, 0x03, 0x01}, 3},
        {"firmware reply to software block", false, {0x89, 0x03, 0x01}, 0},
        {"software reply to firmware block", true, {0x88, 0x03, 0x01}, 0},
        {"wrong echo", true, {0x89, 0x02, 0x01}, 0},
        {"short", true, {0x89, 0x03}, 0},
        {"silent", true, {}, 0},
    };
    const tUpdatePacket block = Block(3);
    for (const Case &c : cases) {
        usbemu_override_next_reply(0, c.reply.data(), static_cast<int>(c.reply.size()));
        tUpdateReply reply{0x77, 0x77};
        const int r = c.firmware ? CAN_USB_TransmitFwUpdate(&block, &reply, 100)
                                 : CAN_USB_TransmitSoftUpdate(&block, &reply, 100);
        EXPECT_EQ(r, c.result) << c.name;
        if (r == 3) {
            EXPECT_EQ(reply.Step, 3) << c.name;
            EXPECT_EQ(reply.Status, c.reply[2]) << c.name;
        } else {
            EXPECT_EQ(reply.Step, 0x77) << c.name;
            EXPECT_EQ(reply.Status, 0x77) << c.name;
        }
    }
    // The adapter's own answers per step, without overrides.
    usbemu_set_update_reply(0, 2, USBEMU_UPDATE_REFUSE);
    usbemu_set_update_reply(0, 4, USBEMU_UPDATE_SILENT);
    for (uint8_t step = 1; step <= 5; ++step) {
        const tUpdatePacket b = Block(step);
        tUpdateReply reply{};
        const int r = CAN_USB_TransmitFwUpdate(&b, &reply, 100);
        EXPECT_EQ(r, step == 4 ? 0 : 3) << int(step);
        if (r == 3) {
            EXPECT_EQ(reply.Status, step == 2 ? 0 : 1) << int(step);
        }
    }
}

TEST_F(LibTest, ReceiveCopiesTheFiveFieldsAndStopsWhenEmpty) {
    OpenReady();
    std::vector<usbemu_frame> frames;
    for (uint32_t i = 0; i < 5; ++i) frames.push_back(Frame(0x100 + i, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 16)));
    frames[4].id = 0x1ABCDEF0;
    frames[4].ide = 4;
    frames[4].rtr = 2;
    usbemu_inject_frames(0, frames.data(), 5);
    // Waiting for the stream to go idle makes all five injected frames ready before the first
    // Receive.
    ASSERT_EQ(usbemu_wait_stream_idle(0, 3000), 1);

    tCanMsg none[1];
    // A maximum of zero or less returns 0 without reading.
    EXPECT_EQ(CAN_USB_Receive(none, 0), 0);
    EXPECT_EQ(CAN_USB_Receive(none, -5), 0);

    tCanMsg out[200];
    // Filling the buffer with 0xAA shows which bytes Receive writes: only the five fields of the
    // first five entries.
    std::memset(out, 0xAA, sizeof out);
    ASSERT_EQ(CAN_USB_Receive(out, 200), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].ID, frames[i].id);
        EXPECT_EQ(out[i].IDE, frames[i].ide);
        EXPECT_EQ(out[i].RTR, frames[i].rtr);
        EXPECT_EQ(out[i].DLC, frames[i].dlc);
        EXPECT_EQ(0, std::memcmp(out[i].Data, frames[i].data, 8));
        // bytes beyond the five fields stay as they were
        const auto *raw = reinterpret_cast<const uint8_t *>(&out[i]);
        for (size_t k = offsetof(tCanMsg, Data) + 8; k < sizeof(tCanMsg); ++k) EXPECT_EQ(raw[k], 0xAA);
    }
    const auto *sixth = reinterpret_cast<const uint8_t *>(&out[5]);
    for (size_t k = 0; k < sizeof(tCanMsg); ++k) EXPECT_EQ(sixth[k], 0xAA);
    // The queue is empty after the five frames, so a second call returns 0.
    EXPECT_EQ(CAN_USB_Receive(out, 200), 0);
}

TEST_F(LibTest, ReceiveNeverWritesBeyondMax) {
    OpenReady();
    std::vector<usbemu_frame> frames;
    for (uint32_t i = 0; i < 7; ++i) frames.push_back(Frame(i));
    usbemu_inject_frames(0, frames.data(), 7);
    ASSERT_EQ(usbemu_wait_stream_idle(0, 3000), 1);
    tCanMsg out[4];
    // Seven frames taken three at a time come back as 3, 3 and 1, in order, with none lost between
    // calls.
    EXPECT_EQ(CAN_USB_Receive(out, 3), 3);
    EXPECT_EQ(out[2].ID, 2u);
    EXPECT_EQ(CAN_USB_Receive(out, 3), 3);
    EXPECT_EQ(out[0].ID, 3u);
    EXPECT_EQ(CAN_USB_Receive(out, 3), 1);
    EXPECT_EQ(out[0].ID, 6u);
}

TEST_F(LibTest, PresenceFollowsAnyAdapterOfTheKind) {
    // With nothing open the result is 0, even though adapter 0 is attached.
    EXPECT_EQ(CAN_USB_GetStatus(), 0);  // nothing open
    const int second = usbemu_add_adapter(2);
    OpenReady();
    EXPECT_EQ(CAN_USB_GetStatus(), 1);

    usbemu_detach(0);  // the opened unit goes, the other stays
    // Presence counts any attached adapter of the kind, not only the opened unit.
    EXPECT_EQ(CAN_USB_GetStatus(), 1);
    usbemu_detach(second);
    EXPECT_EQ(CAN_USB_GetStatus(), 0);
    // The handle to the detached unit stays in the library, so commands fail with -ENODEV rather
    // than -1.
    EXPECT_EQ(CAN_USB_StopBUS(), -ENODEV);  // the library still holds the dead handle

    usbemu_attach(0);  // back, as a new enumeration
    EXPECT_EQ(CAN_USB_GetStatus(), 1);
    EXPECT_EQ(CAN_USB_CloseDevice(), 1);
    // After the close the result is 0 again, though adapter 0 is attached: presence needs an open
    // device.
    EXPECT_EQ(CAN_USB_GetStatus(), 0);
}
