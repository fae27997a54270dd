// A reply that comes after its exchange gave up waiting must not be taken by a
// later exchange: each exchange reads its own reply, for the rest of the
// session.
#include "libfixture.h"
#include "usbdriver.h"

#include <cerrno>
#include <functional>
#include <string>

namespace {

tUpdatePacket Block(uint8_t step) {
    tUpdatePacket p{};
    p.Step = step;
    p.Len = 56;
    return p;
}

// An exchange whose reply the adapter sends too late.
struct LateExchange {
    std::string name;
    std::function<int()> call;
    int result;  // what the exchange gives when its reply does not come in time
};

// The exchange after it, which must read its own reply.
struct NextExchange {
    std::string name;
    std::function<void(const std::string &)> callAndCheck;
};

std::vector<LateExchange> LateExchanges() {
    return {
        {"late acknowledgement", [] { return CAN_USB_StopBUS(); }, -ETIMEDOUT},
        {"late query reply",
         [] {
             uint32_t a = 0, b = 0;
             return CAN_USB_GetDevVersion(&a, &b);
         },
         -1},
        {"late update reply",
         [] {
             // The adapter refuses this block, too late; it accepts the next.
             const uint8_t refused[] = {0x89, 3, 0};
             usbemu_override_next_reply(0, refused, 3);
             const tUpdatePacket block = Block(3);
             tUpdateReply reply{};
             return CAN_USB_TransmitFwUpdate(&block, &reply, 100);
         },
         0},
    };
}

std::vector<NextExchange> NextExchanges() {
    return {
        {"status query",
         [](const std::string &where) {
             tCanStatus st{};
             EXPECT_EQ(CAN_USB_ReadStatus(&st), 10) << where;
             EXPECT_EQ(st.Word0, 0x0A0B0C0Du) << where;
             EXPECT_EQ(st.ESR, 0x00230001u) << where;
         }},
        {"transmit",
         [](const std::string &where) {
             tCanMsg m{};
             m.ID = 0x123;
             m.DLC = 1;
             EXPECT_EQ(CAN_USB_Transmit(&m), 2) << where;
         }},
        {"update block",
         [](const std::string &where) {
             const tUpdatePacket block = Block(3);
             tUpdateReply reply{};
             EXPECT_EQ(CAN_USB_TransmitFwUpdate(&block, &reply, 100), 3) << where;
             EXPECT_EQ(reply.Step, 3) << where;
             EXPECT_EQ(reply.Status, 1) << where;
         }},
    };
}

}  // namespace

TEST_F(LibTest, ALateReplyIsNeverTakenByALaterExchange) {
    usbemu_set_status(0, 0x0A0B0C0D, 0x00230001);
    usbemu_set_version(0, 0x11111111, 0x22222222);
    OpenReady();
    for (const LateExchange &late : LateExchanges()) {
        for (const NextExchange &next : NextExchanges()) {
            const std::string where = late.name + ", then " + next.name;

            usbemu_hold_next_reply(0);
            EXPECT_EQ(late.call(), late.result) << where;
            usbemu_release_replies(0);  // the reply comes after the exchange gave up
            EXPECT_EQ(usbemu_reply_count(0), 1) << where;

            // The next exchange and every one after it read their own replies,
            // and none is left behind.
            next.callAndCheck(where);
            EXPECT_EQ(usbemu_reply_count(0), 0) << where;
            for (const NextExchange &again : NextExchanges()) again.callAndCheck(where + ", then " + again.name);
            EXPECT_EQ(usbemu_reply_count(0), 0) << where;
        }
    }
}

// The late reply may also come while the next exchange already waits for its
// own: a status query then passes over a reply that is not its own, and a
// transmit that took the late acknowledgement for its own leaves its own
// acknowledgement to be cleared before the exchange after it.
TEST_F(LibTest, ALateReplyArrivingDuringTheNextExchangeIsPassedOver) {
    usbemu_set_status(0, 0x0A0B0C0D, 0x00230001);
    struct Case {
        const char *name;
        std::function<int()> late;
        std::function<int()> next;
        int nextResult;
    };
    const Case cases[] = {
        {"late version reply, then a status query",
         [] {
             uint32_t a, b;
             return CAN_USB_GetDevVersion(&a, &b);
         },
         [] {
             tCanStatus st{};
             return CAN_USB_ReadStatus(&st) == 10 && st.ESR == 0x00230001u ? 1 : 0;
         },
         1},
        {"late acknowledgement, then a status query", [] { return CAN_USB_StopBUS(); },
         [] {
             tCanStatus st{};
             return CAN_USB_ReadStatus(&st) == 10 && st.ESR == 0x00230001u ? 1 : 0;
         },
         1},
        {"late acknowledgement, then a transmit", [] { return CAN_USB_StopBUS(); },
         [] {
             tCanMsg m{};
             return CAN_USB_Transmit(&m);
         },
         2},
        {"late version reply, then a transmit",
         [] {
             uint32_t a, b;
             return CAN_USB_GetDevVersion(&a, &b);
         },
         [] {
             tCanMsg m{};
             return CAN_USB_Transmit(&m);
         },
         2},
    };
    OpenReady();
    for (const Case &c : cases) {
        usbemu_hold_next_reply(0);  // comes with the next command
        EXPECT_LT(c.late(), 0) << c.name;
        EXPECT_EQ(c.next(), c.nextResult) << c.name;
        for (int i = 0; i < 3; ++i) {
            tCanStatus st{};
            EXPECT_EQ(CAN_USB_ReadStatus(&st), 10) << c.name;
            EXPECT_EQ(st.ESR, 0x00230001u) << c.name;
        }
        EXPECT_EQ(usbemu_reply_count(0), 0) << c.name;
    }
}

namespace {

constexpr uint32_t kStatusWord0 = 0x0A0B0C0D, kStatusEsr = 0x00230001;
constexpr uint32_t kVersion0 = 0x11111111, kVersion1 = 0x22222222;

// The library gives an owed reply up after this window instead of the usual
// one, for the length of a test.
class LateReplyWindow {
public:
    explicit LateReplyWindow(int ms) { pexadrin::SetLateReplyWindow(ms); }
    ~LateReplyWindow() { pexadrin::SetLateReplyWindow(pexadrin::kLateReplyWindowMs); }
    LateReplyWindow(const LateReplyWindow &) = delete;
    LateReplyWindow &operator=(const LateReplyWindow &) = delete;
};

// Exchanges after a status query whose reply came too late; each must read
// its own reply, never the status words. (A status query would read the same
// words from the late reply as from its own.)
std::vector<NextExchange> AfterALateStatusReply() {
    std::vector<NextExchange> exchanges = NextExchanges();
    std::erase_if(exchanges, [](const NextExchange &e) { return e.name == "status query"; });
    exchanges.push_back({"version query", [](const std::string &where) {
                             uint32_t a = 0, b = 0;
                             EXPECT_EQ(CAN_USB_GetDevVersion(&a, &b), 10) << where;
                             EXPECT_EQ(a, kVersion0) << where;
                             EXPECT_EQ(b, kVersion1) << where;
                         }});
    return exchanges;
}

// Where the late status reply is when the next exchange begins: already in
// the adapter's reply endpoint, or still on its way (it comes with the next
// command, just before that command's own reply).
struct LatePlace {
    const char *name;
    bool arrived;
};
constexpr LatePlace kLatePlaces[] = {{"waiting in the adapter", true}, {"coming with the next command", false}};

// A status query that gives up on its reply, which the adapter then sends.
void LateStatusQuery(const LatePlace &place, const std::string &where) {
    usbemu_hold_next_reply(0);
    tCanStatus st{};
    EXPECT_EQ(CAN_USB_ReadStatus(&st), -1) << where;
    if (place.arrived) {
        usbemu_release_replies(0);
        EXPECT_EQ(usbemu_reply_count(0), 1) << where;
    }
}

}  // namespace

// A late reply that is still unread when the library stops waiting for it
// (the window stands at 0 here, as if the next exchange came long after) is
// cleared from the adapter first, or passed over when it comes.
TEST_F(LibTest, AReplyGivenUpForIsNeverTakenByTheNextExchange) {
    usbemu_set_status(0, kStatusWord0, kStatusEsr);
    usbemu_set_version(0, kVersion0, kVersion1);
    OpenReady();
    const LateReplyWindow window(0);
    for (const LatePlace &place : kLatePlaces) {
        for (const NextExchange &next : AfterALateStatusReply()) {
            const std::string where = std::string(place.name) + ", then " + next.name;
            LateStatusQuery(place, where);
            next.callAndCheck(where);
            EXPECT_EQ(usbemu_reply_count(0), 0) << where;
        }
    }
}

// Closing the handle does not empty the adapter's reply endpoint: a late reply
// still there, or still on its way, is not taken by an exchange after the
// device is opened again.
TEST_F(LibTest, AReplyLeftInTheAdapterAcrossCloseAndOpenIsNeverTaken) {
    usbemu_set_status(0, kStatusWord0, kStatusEsr);
    usbemu_set_version(0, kVersion0, kVersion1);
    OpenReady();
    for (const LatePlace &place : kLatePlaces) {
        for (const NextExchange &next : AfterALateStatusReply()) {
            const std::string where = std::string(place.name) + ", close, open, then " + next.name;
            LateStatusQuery(place, where);
            EXPECT_EQ(CAN_USB_CloseDevice(), 1) << where;
            OpenReady();
            next.callAndCheck(where);
            EXPECT_EQ(usbemu_reply_count(0), 0) << where;
        }
    }
}

// A reply that a query reads but passes over (its echo is not the command's,
// or it is too short while a late reply is owed) shows the adapter is there:
// when the query's own reply does not come after it, the query ends as after
// a short reply (0, record untouched), not as after a failed transfer (-1,
// which callers take for a lost adapter). Nothing read at all is still -1.
TEST_F(LibTest, AQueryThatPassesAReplyOverEndsAsAShortReply) {
    usbemu_set_status(0, kStatusWord0, kStatusEsr);
    usbemu_set_version(0, kVersion0, kVersion1);
    struct Case {
        const char *name;
        bool afterAMiss;  // a status query whose reply never came just before
        bool status;      // else the version query
        Bytes reply;      // the query's only reply (empty: none)
        int result;
    };
    const Case cases[] = {
        {"status reply echoing 4C 01", false, true, {0x4C, 0x01, 0x01, 0, 0, 0, 0x02, 0, 0, 0}, 0},
        {"version reply echoing 4C 00", false, false, {0x4C, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {"nine bytes", false, true, {0x4C, 0x00, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"nine bytes after a miss", true, true, {0x4C, 0x00, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"echo only after a miss", true, false, {0x4E, 0x00}, 0},
        {"echo of another command after a miss", true, true, {0x44, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {"no reply after a miss", true, true, {}, -1},
        {"eleven bytes", false, true, {0x4C, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9}, -1},
    };
    for (const Case &c : cases) {
        OpenReady();  // no reply owed from the case before
        if (c.afterAMiss) {
            usbemu_override_next_reply(0, nullptr, 0);
            tCanStatus st{};
            ASSERT_EQ(CAN_USB_ReadStatus(&st), -1) << c.name;
        }
        usbemu_override_next_reply(0, c.reply.data(), static_cast<int>(c.reply.size()));
        if (c.status) {
            tCanStatus st{0xAAAAAAAA, 0xBBBBBBBB};
            EXPECT_EQ(CAN_USB_ReadStatus(&st), c.result) << c.name;
            EXPECT_EQ(st.Word0, 0xAAAAAAAAu) << c.name;
            EXPECT_EQ(st.ESR, 0xBBBBBBBBu) << c.name;
        } else {
            uint32_t a = 0x55, b = 0x66;
            EXPECT_EQ(CAN_USB_GetDevVersion(&a, &b), c.result) << c.name;
            EXPECT_EQ(a, 0x55u) << c.name;
            EXPECT_EQ(b, 0x66u) << c.name;
        }
        // The exchanges after it read their own replies.
        for (const NextExchange &next : AfterALateStatusReply())
            next.callAndCheck(std::string(c.name) + ", then " + next.name);
        EXPECT_EQ(usbemu_reply_count(0), 0) << c.name;
        EXPECT_EQ(CAN_USB_CloseDevice(), 1) << c.name;
    }
}
