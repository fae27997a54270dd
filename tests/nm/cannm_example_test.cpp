// How a program drives a network-management node, as a worked example.
//
// The program derives from CCanNmStdApp, sends the 8 bytes the engine hands to
// NmTransmit as a CAN frame of its own (here identifier 0x400 + node number),
// and on every period of its timer: feeds the NM frames that arrived, ticks
// the engine and confirms what went out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cannmstdapp.h"

namespace {

constexpr uint32_t kNmBase = 0x400;  // NM identifiers: 0x400 to 0x4FF

class EcuNm : public CCanNmStdApp {
public:
    explicit EcuNm(uint8_t node)
    {
        SetNodeId(node);
        SetIdMask(0xFF);
    }

    std::vector<tCanMsg> sent;  // stands for CAN_USB_Transmit

protected:
    int NmTransmit(const uint8_t msg[8]) override
    {
        if (!CCanNmStdApp::NmTransmit(msg))  // offline: nothing may go out
            return 0;
        tCanMsg frame{};
        frame.ID = kNmBase + GetNodeId();
        frame.DLC = 8;
        std::memcpy(frame.Data, msg, 8);
        sent.push_back(frame);
        return 1;
    }
};

// One timer period of a program: the frames received since the last period
// go in, the engine ticks, and a frame that went out is confirmed (a program
// on the adapter confirms when CAN_USB_Transmit succeeded).
void Period(EcuNm& ecu, const std::vector<tCanMsg>& received)
{
    for (const tCanMsg& f : received)
        if ((f.ID & ~0xFFu) == kNmBase)
            ecu.NmReceive(f);
    if (ecu.NmTick())
        ecu.NmTxConfirm();
}

TEST(NmExample, TwoProgramsKeepARingAndSleepTogether)
{
    EcuNm a(0x10), b(0x20);
    std::vector<int> notesA, notesB;
    a.NmStart([&](int code) { notesA.push_back(code); });  // a window program: CNmNotifyPoster
    b.NmStart([&](int code) { notesB.push_back(code); });

    std::vector<tCanMsg> toA, toB;
    auto run = [&](int periods) {
        for (int i = 0; i < periods; ++i) {
            a.sent.clear();
            b.sent.clear();
            Period(a, toA);
            Period(b, toB);
            toA = b.sent;
            toB = a.sent;
        }
    };

    run(50);
    EXPECT_EQ(a.GetSuccessor(), 0x20);
    EXPECT_EQ(b.GetSuccessor(), 0x10);
    EXPECT_TRUE(a.GetStatusFlags() & CCanNmStd::NM_STATUS_RING_STABLE);

    a.NmGotoMode(0);  // both applications are done
    b.NmGotoMode(0);
    run(120);
    EXPECT_EQ(a.GetState(), CCanNmStd::NM_STATE_BUS_SLEEP);
    EXPECT_EQ(b.GetState(), CCanNmStd::NM_STATE_BUS_SLEEP);
    ASSERT_FALSE(notesA.empty());
    EXPECT_EQ(notesA.back(), CCanNmStdApp::NM_NOTIFY_BUS_SLEEP);
    EXPECT_EQ(notesB.back(), CCanNmStdApp::NM_NOTIFY_BUS_SLEEP);

    b.NmGotoMode(1);  // b has work again: both wake
    run(3);
    EXPECT_EQ(a.IsAwake(), 1);
    EXPECT_EQ(b.IsAwake(), 1);
}

}  // namespace
