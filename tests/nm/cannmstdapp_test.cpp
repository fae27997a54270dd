// The application engine: its notify codes and the data of its alive messages.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "nmbus.h"
#include "nmtestnode.h"

namespace {

using Nm = CCanNmStd;
using App = CCanNmStdApp;

// Adds SetAppData on top of the recorder: it copies the four bytes straight into the engine's
// appData_, which the variant 1 alive message carries in bytes 2 to 5 (see the last test).
struct AppNode : RecordingNodeOf<CCanNmStdApp> {
    using RecordingNodeOf::RecordingNodeOf;
    void SetAppData(std::array<uint8_t, 4> data)
    {
        for (int i = 0; i < 4; ++i)
            appData_[i] = data[i];
    }
};

// Builds an eight-byte frame from node `source`, with the destination in byte 0, the opcode in
// byte 1 and zeros after; the bus helper gives it the identifier 0x400 + source.
tCanMsg Frame(uint8_t source, uint8_t dest, uint8_t opcode)
{
    return NmVirtualBus::Frame(source, {dest, opcode, 0, 0, 0, 0, 0, 0});
}

TEST(NmApp, NotifiesSleepIndicationsAndBusSleep)
{
    AppNode node(5);
    std::vector<int> codes;
    // The target appends each notify code in the order the engine delivers it, so the checks below
    // compare whole sequences.
    node.NmStart([&](int code) { codes.push_back(code); });
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_RESET);
    EXPECT_TRUE(node.GetStatusFlags() & Nm::NM_STATUS_ACTIVE);
    node.NmTick();

    node.NmReceive(Frame(3, 5, 2 | Nm::NM_OPCODE_SLEEP_IND));
    // This frame carries no sleep-indication bit, so only the two flagged frames around it add a
    // code and `codes` ends with two entries.
    node.NmReceive(Frame(3, 5, 1));
    node.NmReceive(Frame(3, 5, 4 | Nm::NM_OPCODE_SLEEP_IND));
    EXPECT_EQ(codes, (std::vector<int>{App::NM_NOTIFY_SLEEP_INDICATION, App::NM_NOTIFY_SLEEP_INDICATION}));

    node.NmGotoMode(0);
    node.NmReceive(Frame(3, 5, 2 | Nm::NM_OPCODE_SLEEP_IND | Nm::NM_OPCODE_SLEEP_ACK));
    // Dropping the sleep-indication codes leaves only what the sleep sequence itself notifies.
    codes.clear();
    // The test expects bus sleep to be reached within 75 ticks of this sleep-acknowledging frame.
    for (int i = 0; i < 75; ++i)
        node.NmTick();
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_BUS_SLEEP);
    EXPECT_EQ(codes, (std::vector<int>{App::NM_NOTIFY_BUS_SLEEP}));
    // Entering bus sleep leaves both the application flags and the awake state at zero.
    EXPECT_EQ(node.GetAppFlags(), 0);
    EXPECT_EQ(node.IsAwake(), 0);

    // Waking and sleeping again from the start mode notifies again.
    node.NmInit(Nm::NM_START_BUS_SLEEP);
    EXPECT_EQ(codes, (std::vector<int>{App::NM_NOTIFY_BUS_SLEEP, App::NM_NOTIFY_BUS_SLEEP}));
}

TEST(NmApp, WithoutTargetNothingIsNotified)
{
    AppNode node(5);
    // With a null target the hooks still run, since the recorder records BusSleep once, but no
    // code can be delivered; the test checks that this path reaches bus sleep normally.
    node.NmStart(nullptr);
    node.NmTick();
    node.NmReceive(Frame(3, 5, 2 | Nm::NM_OPCODE_SLEEP_IND));
    node.NmInit(Nm::NM_START_BUS_SLEEP);
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_BUS_SLEEP);
    EXPECT_EQ(node.GetAppFlags(), 0);
    EXPECT_EQ(node.Count("BusSleep"), 1);
}

// Variant 1 alive messages carry the four application bytes; entering bus
// sleep clears them.
TEST(NmApp, AliveDataAreTheApplicationBytes)
{
    AppNode node(5);
    NmVirtualBus bus;
    bus.Attach(node);
    node.NmStart({});
    node.SetVariant(1);
    node.SetAppData({0x11, 0x22, 0x33, 0x44});
    // The first bus tick makes the node hand over one alive message; its bytes 2 to 5 are the four
    // application bytes set above.
    bus.Tick();
    ASSERT_EQ(bus.Log().size(), 1u);
    EXPECT_EQ(bus.Log().back().data, (std::array<uint8_t, 8>{5, 2, 0x11, 0x22, 0x33, 0x44, 0, 0}));

    node.NmInit(Nm::NM_START_BUS_SLEEP);
    // The variant is set again after the re-init; the next alive message then has zeros where the
    // application bytes were, because entering bus sleep cleared them.
    node.SetVariant(1);
    node.NmGotoMode(1);
    bus.Tick();
    ASSERT_EQ(bus.Log().size(), 2u);
    EXPECT_EQ(bus.Log().back().data, (std::array<uint8_t, 8>{5, 2, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
