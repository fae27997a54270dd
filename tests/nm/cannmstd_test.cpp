// The network-management engine on a virtual bus: lone nodes, the ring of
// several nodes, limp home, bus sleep and waking, variants and settings.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "nmbus.h"
#include "nmtestnode.h"

namespace {

using Nm = CCanNmStd;

// An NM frame from `source`: destination, opcode and ring data 0 to 5.
tCanMsg Frame(uint8_t source, uint8_t dest, uint8_t opcode, std::array<uint8_t, 6> ring = {})
{
    return NmVirtualBus::Frame(source, {dest, opcode, ring[0], ring[1], ring[2], ring[3], ring[4], ring[5]});
}

constexpr uint8_t kAlive = 1, kRing = 2, kLimpHome = 4;  // opcode set 0
constexpr uint8_t kSI = Nm::NM_OPCODE_SLEEP_IND, kSA = Nm::NM_OPCODE_SLEEP_ACK;

struct Start {
    int tick;
    uint8_t dest;
    uint8_t opcode;
    bool operator==(const Start&) const = default;
};

void PrintTo(const Start& s, std::ostream* os)
{
    *os << "{tick " << s.tick << ", to " << int(s.dest) << ", opcode " << int(s.opcode) << "}";
}

// The first tick of each message a node handed over: an unconfirmed message is
// handed over again on every tick, so a repeat of the same bytes in the next
// tick is the same message.
std::vector<Start> MessageStarts(const std::vector<NmVirtualBus::Sent>& log)
{
    std::vector<Start> starts;
    const NmVirtualBus::Sent* prev = nullptr;
    for (const auto& s : log) {
        if (!prev || prev->tick != s.tick - 1 || prev->data != s.data)
            starts.push_back({s.tick, s.Dest(), s.Opcode()});
        prev = &s;
    }
    return starts;
}

// Two active nodes on `bus`, started in `variant`.
void StartPair(NmVirtualBus& bus, RecordingNode& a, RecordingNode& b, uint32_t variant)
{
    for (auto* n : {&a, &b}) {
        bus.Attach(*n);
        n->NmInit(Nm::NM_START_ACTIVE);
        n->SetVariant(variant);
    }
}

// ---- a lone node ----------------------------------------------------------------

class LoneNode : public ::testing::TestWithParam<bool> {};

// Alive to itself at the first tick, the ring to itself TTyp + 1 ticks later,
// a reset whenever TMax runs out without a ring, limp home at the fifth reset
// and the first limp-home message TError ticks after that; the same whether
// its messages are confirmed or not.
TEST_P(LoneNode, ResetsFourTimesThenLimpHome)
{
    RecordingNode node(5);
    NmVirtualBus bus;
    bus.Attach(node);
    bus.SetConfirm(node, GetParam());
    node.NmInit(Nm::NM_START_ACTIVE);

    bus.Run(80);
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_RESET);  // TMax ran out; the reset runs next tick
    EXPECT_EQ(node.GetRxCounter(), 4);
    bus.Tick();
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_LIMPHOME);
    EXPECT_EQ(node.GetTimer(), 50);
    bus.Run(59);

    const std::vector<Start> expected = {
        {1, 5, kAlive},  {6, 5, kRing},  {21, 5, kAlive}, {26, 5, kRing}, {41, 5, kAlive},
        {46, 5, kRing},  {61, 5, kAlive}, {66, 5, kRing}, {81, 5, kAlive}, {131, 5, kLimpHome},
    };
    EXPECT_EQ(MessageStarts(bus.Log()), expected);
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_LIMPHOME);
    EXPECT_TRUE(node.GetStatusFlags() & Nm::NM_STATUS_LIMPHOME_MARK);
    // The first confirmations are reported once each, and only when they happen.
    EXPECT_EQ(node.Count("FirstAliveConfirmed"), GetParam() ? 1 : 0);
    EXPECT_EQ(node.Count("FirstRingConfirmed"), GetParam() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Confirmed, LoneNode, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "confirmed" : "unconfirmed"; });

TEST(NmEngine, LimpHomeMessagesFollowEveryTError)
{
    RecordingNode node(5);
    NmVirtualBus bus;
    bus.Attach(node);
    node.SetTError(20);
    node.NmInit(Nm::NM_START_ACTIVE);
    bus.Run(81 + 3 * 20);

    std::vector<int> limpHome;
    for (const auto& s : bus.Log())
        if (s.Type() == kLimpHome)
            limpHome.push_back(s.tick);
    EXPECT_EQ(limpHome, (std::vector<int>{101, 121, 141}));
}

// An active node in limp home that hears traffic again goes back to a reset
// once its own limp-home message is confirmed, and joins the ring.
TEST(NmEngine, LimpHomeEndsWhenTrafficIsHeard)
{
    RecordingNode n5(5), n3(3);
    NmVirtualBus bus;
    bus.Attach(n5);
    n5.NmInit(Nm::NM_START_ACTIVE);
    bus.Run(90);
    ASSERT_EQ(n5.GetState(), Nm::NM_STATE_LIMPHOME);

    bus.Attach(n3);
    n3.NmInit(Nm::NM_START_ACTIVE);
    bus.Run(130 - 90);
    EXPECT_EQ(n5.GetState(), Nm::NM_STATE_LIMPHOME);
    EXPECT_TRUE(n5.GetEventFlags() & Nm::NM_EVENT_MSG_IN_LIMPHOME);
    bus.Tick();  // 131: the limp-home message goes out and is confirmed
    EXPECT_EQ(bus.SentBy(5).back().Opcode(), kLimpHome);
    EXPECT_EQ(n5.GetState(), Nm::NM_STATE_RESET);
    bus.Tick();
    EXPECT_EQ(bus.SentBy(5).back().Opcode(), kAlive);
    bus.Run(50);
    EXPECT_EQ(n5.GetSuccessor(), 3);
    EXPECT_EQ(n3.GetSuccessor(), 5);
    EXPECT_FALSE(n5.GetStatusFlags() & Nm::NM_STATUS_LIMPHOME_MARK);
    EXPECT_LT(n5.GetState(), Nm::NM_STATE_LIMPHOME);
    EXPECT_EQ(bus.Log().back().Opcode(), kRing);
}

// ---- the successor and the skip test ---------------------------------------------

struct SuccessorCase {
    const char* name;
    uint8_t own;
    std::vector<std::pair<uint8_t, uint8_t>> frames;  // source, opcode
    std::vector<uint8_t> successors;                  // after each frame
};

class Successor : public ::testing::TestWithParam<SuccessorCase> {};

TEST_P(Successor, BecomesNextHigherNodeWrappingToLowest)
{
    const SuccessorCase& c = GetParam();
    RecordingNode node(c.own);
    node.NmInit(Nm::NM_START_ACTIVE);
    ASSERT_EQ(node.GetSuccessor(), c.own);
    std::vector<uint8_t> got;
    for (const auto& [source, opcode] : c.frames) {
        node.NmReceive(Frame(source, 0x3F, opcode));
        got.push_back(node.GetSuccessor());
    }
    EXPECT_EQ(got, c.successors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Successor,
    ::testing::Values(
        SuccessorCase{"above_then_between", 5, {{9, kRing}, {2, kAlive}, {7, kRing}}, {9, 9, 7}},
        SuccessorCase{"wraps_to_lowest", 5, {{3, kAlive}, {1, kAlive}, {4, kRing}}, {3, 1, 1}},
        SuccessorCase{"higher_replaces_wrap", 5, {{1, kAlive}, {9, kAlive}, {6, kAlive}, {2, kAlive}}, {1, 9, 6, 6}},
        SuccessorCase{"highest_node_wraps", 9, {{5, kAlive}, {3, kRing}, {1, kRing}, {7, kRing}}, {5, 3, 1, 1}},
        SuccessorCase{"limp_home_and_unknown_ignored", 5, {{7, kLimpHome}, {7, 0x08}, {7, kAlive}}, {5, 5, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RingCase {
    uint8_t source;
    uint8_t dest;
    bool addressed;
    bool skipped;
};

// Node 5 hears ring messages: addressed when sent to it or to the sender
// itself; skipped when it lies between sender and destination in ring order.
TEST(NmEngine, RingMessagesAddressOrSkipThisNode)
{
    const RingCase cases[] = {
        {3, 5, true, false},  {3, 3, true, false},  {3, 8, false, true},  {3, 4, false, false},
        {7, 2, false, false}, {7, 6, false, true},  {4, 2, false, true},  {1, 3, false, false},
        {6, 9, false, false}, {9, 7, false, true},  {9, 5, true, false},
    };
    for (const RingCase& c : cases) {
        RecordingNode node(5);
        node.NmInit(Nm::NM_START_ACTIVE);
        node.NmReceive(Frame(c.source, c.dest, kRing));
        const uint8_t ev = node.GetEventFlags();
        EXPECT_EQ((ev & Nm::NM_EVENT_ADDRESSED) != 0, c.addressed) << int(c.source) << "->" << int(c.dest);
        EXPECT_EQ((ev & Nm::NM_EVENT_SKIPPED) != 0, c.skipped) << int(c.source) << "->" << int(c.dest);
        EXPECT_TRUE(ev & Nm::NM_EVENT_RING_RECEIVED);
    }
}

// A skipped node, passing the ring on or waiting for it, sends an alive
// message to its successor at the next tick.
TEST(NmEngine, SkippedNodeAnnouncesItselfToItsSuccessor)
{
    for (uint8_t state : {Nm::NM_STATE_NORMAL_TX, Nm::NM_STATE_NORMAL_RX}) {
        RecordingNode node(5);
        NmVirtualBus bus;
        bus.Attach(node);
        node.NmInit(Nm::NM_START_ACTIVE);
        bus.Tick();
        node.NmReceive(Frame(7, 7, kAlive));
        ASSERT_TRUE(bus.RunUntil([&] { return node.GetState() == state; }, 10));
        const int sentBefore = static_cast<int>(bus.Log().size());

        node.NmReceive(Frame(3, 8, kRing));
        bus.Tick();
        ASSERT_EQ(static_cast<int>(bus.Log().size()), sentBefore + 1) << "state " << int(state);
        const auto& sent = bus.Log().back();
        EXPECT_EQ(sent.Dest(), 7);
        EXPECT_EQ(sent.Opcode(), kAlive);
        EXPECT_EQ(sent.data[2] | sent.data[3] | sent.data[4] | sent.data[5] | sent.data[6] | sent.data[7], 0);
        EXPECT_EQ(node.GetState(), Nm::NM_STATE_NORMAL_RX) << "state " << int(state);
    }
}

// More than eight messages queued without a confirmation: limp home at the
// next tick, although NM traffic keeps the receive counter low.
TEST(NmEngine, NineUnconfirmedMessagesEnterLimpHome)
{
    RecordingNode node(5);
    NmVirtualBus bus;
    bus.Attach(node);
    bus.SetConfirm(node, false);
    bus.OnEveryTick([&](int) { node.NmReceive(Frame(3, 3, kAlive)); });
    node.NmInit(Nm::NM_START_ACTIVE);

    ASSERT_TRUE(bus.RunUntil([&] { return node.GetTxCounter() > 8; }, 200));
    EXPECT_EQ(bus.Now(), 81);
    EXPECT_NE(node.GetState(), Nm::NM_STATE_LIMPHOME);
    EXPECT_LE(node.GetRxCounter(), 1);
    bus.Tick();
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_LIMPHOME);
    EXPECT_EQ(node.GetCounters(), 0x10);
    EXPECT_EQ(node.GetTimer(), 50);
}

TEST(NmEngine, PassiveNodeFollowsTheRingButNeverTransmits)
{
    RecordingNode n1(1), n3(3), passive(5);
    NmVirtualBus bus;
    bus.Attach(n1);
    bus.Attach(n3);
    bus.Attach(passive);
    n1.NmInit(Nm::NM_START_ACTIVE);
    n3.NmInit(Nm::NM_START_ACTIVE);
    passive.NmInit(Nm::NM_START_PASSIVE);
    bus.Run(300);
    EXPECT_TRUE(bus.SentBy(5).empty());
    EXPECT_EQ(n3.GetSuccessor(), 1);  // the ring of the active nodes leaves it out
    EXPECT_EQ(passive.GetState(), Nm::NM_STATE_NORMAL_RX);
    EXPECT_EQ(passive.GetRxCounter(), 0);
    EXPECT_EQ(passive.IsAwake(), 1);

    // Alone it ends in limp home, still silent.
    RecordingNode lone(5);
    NmVirtualBus quiet;
    quiet.Attach(lone);
    lone.NmInit(Nm::NM_START_PASSIVE_SLEEP);
    quiet.Run(300);
    EXPECT_TRUE(quiet.Log().empty());
}

// ---- several nodes ---------------------------------------------------------------------

struct ThreeNodes : ::testing::Test {
    RecordingNode n1{1}, n3{3}, n5{5};
    NmVirtualBus bus;
    std::vector<RecordingNode*> all{&n1, &n3, &n5};

    void SetUp() override
    {
        for (auto* n : all) {
            bus.Attach(*n);
            n->NmInit(Nm::NM_START_ACTIVE);
        }
    }
};

// They start together, so all three pass a ring at the same tick once; from
// then on one ring goes round in node order, one hand-over every TTyp + 1 ticks.
TEST_F(ThreeNodes, FormOneRingInNodeOrder)
{
    bus.Run(100);
    EXPECT_EQ(n1.GetSuccessor(), 3);
    EXPECT_EQ(n3.GetSuccessor(), 5);
    EXPECT_EQ(n5.GetSuccessor(), 1);

    std::vector<NmVirtualBus::Sent> later;
    for (const auto& s : bus.Log())
        if (s.tick > 6)
            later.push_back(s);
    ASSERT_GE(later.size(), 18u);
    for (size_t i = 0; i < later.size(); ++i) {
        const auto& s = later[i];
        EXPECT_EQ(s.Opcode(), kRing) << "tick " << s.tick;
        EXPECT_EQ(s.Dest(), s.source == 5 ? 1 : s.source + 2) << "tick " << s.tick;
        if (i > 0) {
            EXPECT_EQ(s.tick, later[i - 1].tick + 5);
            EXPECT_EQ(s.source, later[i - 1].Dest());
        }
    }
    for (auto* n : all) {
        EXPECT_TRUE(n->GetStatusFlags() & Nm::NM_STATUS_RING_STABLE);
        EXPECT_EQ(n->GetRxCounter(), 0);
    }
}

// All three ask for sleep: the ring carries the indication, then a ring with
// the acknowledge takes every node offline at once, and TWaitBusSleep ticks
// later all of them sleep. One of them asking to wake wakes the others.
TEST_F(ThreeNodes, SleepTogetherAndWakeWhenOneAsks)
{
    bus.Run(30);
    for (auto* n : all)
        n->NmGotoMode(0);

    ASSERT_TRUE(bus.RunUntil([&] { return !bus.Log().empty() && (bus.Log().back().Opcode() & kSA); }, 100));
    const int ack = bus.Now();
    for (auto* n : all) {
        EXPECT_EQ(n->GetState(), Nm::NM_STATE_WAIT_BUS_SLEEP) << int(n->GetNodeId());
        EXPECT_EQ(n->IsOnline(), 0);
        EXPECT_EQ(n->Count("WaitBusSleep"), 0);
    }
    bus.Tick();
    for (auto* n : all) {
        EXPECT_EQ(n->Count("WaitBusSleep"), 1);
        EXPECT_EQ(n->IsAwake(), 0);
    }
    bus.Run(73);
    for (auto* n : all)
        EXPECT_EQ(n->GetState(), Nm::NM_STATE_WAIT_BUS_SLEEP);
    bus.Tick();
    EXPECT_EQ(bus.Now(), ack + 75);
    for (auto* n : all) {
        EXPECT_EQ(n->GetState(), Nm::NM_STATE_BUS_SLEEP);
        EXPECT_TRUE(n->GetStatusFlags() & Nm::NM_STATUS_BUS_SLEEP);
        const std::vector<std::string> tail(n->hooks.end() - 2, n->hooks.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"BeforeBusSleep", "BusSleep"}));
    }
    EXPECT_EQ(bus.Log().back().tick, ack);  // nothing sent while going to sleep

    bus.Run(50);
    n3.NmGotoMode(1);
    bus.Tick();
    EXPECT_EQ(n3.GetState(), Nm::NM_STATE_NORMAL_TX);
    EXPECT_EQ(n3.IsOnline(), 1);
    ASSERT_EQ(bus.Log().back().source, 3);
    EXPECT_EQ(bus.Log().back().Opcode(), kAlive);
    EXPECT_EQ(n1.GetState(), Nm::NM_STATE_BUS_SLEEP);
    bus.Tick();
    for (auto* n : all) {
        EXPECT_EQ(n->GetState(), Nm::NM_STATE_NORMAL_TX);
        EXPECT_EQ(n->IsAwake(), 1);
    }
    // The two that still wish to sleep never get the agreement of the third.
    bus.Run(300);
    for (auto* n : all) {
        EXPECT_LT(n->GetState(), Nm::NM_STATE_LIMPHOME) << int(n->GetNodeId());
        EXPECT_EQ(n->Count("BusSleep"), 1);
    }
}

// In bus sleep any NM message, with or without the sleep indication, wakes
// the node at the next tick: it resets in that tick and sends an alive message.
TEST(NmEngine, AnyNmMessageWakesASleepingNode)
{
    for (uint8_t type : {kAlive, kRing, kLimpHome}) {
        for (uint8_t bits : {uint8_t(0), kSI, uint8_t(kSI | kSA)}) {
            RecordingNode node(5);
            node.NmInit(Nm::NM_START_BUS_SLEEP);
            node.NmReceive(Frame(3, 3, static_cast<uint8_t>(type | bits)));
            EXPECT_EQ(node.GetState(), Nm::NM_STATE_BUS_SLEEP);
            EXPECT_EQ(node.NmTick(), 1) << int(type) << "/" << int(bits);
            EXPECT_EQ(node.GetState(), Nm::NM_STATE_NORMAL_TX);
            EXPECT_EQ(node.GetTxMessage()[1], kAlive);
            EXPECT_EQ(node.GetTxMessage()[0], 5);
        }
    }
}

TEST(NmEngine, SleepAckHeardWithSleepRequestWaitsForBusSleep)
{
    RecordingNode node(5);
    node.NmInit(Nm::NM_START_ACTIVE_SLEEP);
    node.NmTick();
    node.NmReceive(Frame(3, 7, kRing | kSI | kSA));
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_WAIT_BUS_SLEEP);
    EXPECT_EQ(node.GetTimer(), 75);
    EXPECT_EQ(node.IsOnline(), 0);
    EXPECT_EQ(node.GetTxRequest(), 0);
    EXPECT_EQ(node.NmTick(), 0);

    // A message without the indication cancels the wait: back to a reset.
    node.NmReceive(Frame(3, 7, kRing));
    EXPECT_EQ(node.NmTick(), 1);
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_NORMAL_TX);
    EXPECT_EQ(node.Count("WaitBusSleepCancel"), 1);
    EXPECT_EQ(node.IsAwake(), 1);
}

// ---- bus-off -----------------------------------------------------------------------------

TEST(NmEngine, BusOffGoesOfflineIntoLimpHomeUntilTError)
{
    RecordingNode node(5);
    NmVirtualBus bus;
    bus.Attach(node);
    node.NmInit(Nm::NM_START_ACTIVE);
    bus.Run(10);
    node.NmBusOff();
    EXPECT_EQ(node.hooks.back(), "BusOff");
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_LIMPHOME);
    EXPECT_EQ(node.IsOnline(), 0);
    EXPECT_TRUE(node.GetStatusFlags() & Nm::NM_STATUS_BUSOFF_LIMPHOME);

    bus.Run(49);
    EXPECT_EQ(node.Count("BusOffEnd"), 0);
    EXPECT_EQ(bus.Log().back().tick, 6);
    bus.Tick();
    EXPECT_EQ(node.Count("BusOffEnd"), 1);
    EXPECT_EQ(node.IsOnline(), 1);
    EXPECT_EQ(bus.Log().back().tick, 60);
    EXPECT_EQ(bus.Log().back().Opcode(), kLimpHome);
    bus.Run(100);
    EXPECT_EQ(node.Count("BusOffEnd"), 1);
}

// Going to sleep with the agreement, a bus-off changes nothing but the link.
TEST(NmEngine, BusOffWhileGoingToSleepKeepsTheWait)
{
    RecordingNode node(5);
    node.NmInit(Nm::NM_START_ACTIVE_SLEEP);
    node.NmTick();
    node.NmReceive(Frame(3, 7, kRing | kSI | kSA));
    node.NmTick();
    node.NmBusOff();
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_WAIT_BUS_SLEEP);
    EXPECT_EQ(node.GetTimer(), 74);
    EXPECT_EQ(node.hooks.back(), "BusOff");
    for (int i = 0; i < 74; ++i)
        node.NmTick();
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_BUS_SLEEP);
}

// ---- settings and start --------------------------------------------------------------------

TEST(NmEngine, TimingConstantsKeepValuesTheTimerCannotHold)
{
    struct Case {
        void (CCanNmStd::*set)(uint32_t);
        uint32_t (CCanNmStd::*get)() const;
        uint32_t n;
        uint32_t expected;
    };
    const uint32_t typ = Nm::kDefaultTTyp, max = Nm::kDefaultTMax, err = Nm::kDefaultTError,
                   wbs = Nm::kDefaultTWaitBusSleep;
    const Case cases[] = {
        {&Nm::SetTTyp, &Nm::GetTTyp, 5, 4},        {&Nm::SetTTyp, &Nm::GetTTyp, 2, 1},
        {&Nm::SetTTyp, &Nm::GetTTyp, 1, typ},      {&Nm::SetTTyp, &Nm::GetTTyp, 0, typ},
        {&Nm::SetTTyp, &Nm::GetTTyp, 255, 254},    {&Nm::SetTTyp, &Nm::GetTTyp, 256, typ},
        {&Nm::SetTMax, &Nm::GetTMax, 1, max},      {&Nm::SetTMax, &Nm::GetTMax, 2, 1},
        {&Nm::SetTMax, &Nm::GetTMax, 256, 255},    {&Nm::SetTMax, &Nm::GetTMax, 257, max},
        {&Nm::SetTError, &Nm::GetTError, 1, err},  {&Nm::SetTError, &Nm::GetTError, 2, 2},
        {&Nm::SetTError, &Nm::GetTError, 255, 255}, {&Nm::SetTError, &Nm::GetTError, 256, err},
        {&Nm::SetTWaitBusSleep, &Nm::GetTWaitBusSleep, 1, wbs},
        {&Nm::SetTWaitBusSleep, &Nm::GetTWaitBusSleep, 10, 10},
        {&Nm::SetTWaitBusSleep, &Nm::GetTWaitBusSleep, 255, 255},
        {&Nm::SetTWaitBusSleep, &Nm::GetTWaitBusSleep, 0x10000 + 75, wbs},
    };
    int i = 0;
    for (const Case& c : cases) {
        RecordingNode node(5);
        (node.*c.set)(c.n);
        EXPECT_EQ((node.*c.get)(), c.expected) << "case " << i << ", n = " << c.n;
        ++i;
    }
}

// A refused TError of 256 would have loaded 0 and sent limp-home messages on
// every tick; the default 50 stays.
TEST(NmEngine, RefusedTimingKeepsTheWaits)
{
    RecordingNode node(5);
    NmVirtualBus bus;
    bus.Attach(node);
    node.SetTError(256);
    node.SetTTyp(256);
    node.NmInit(Nm::NM_START_ACTIVE);
    bus.Run(200);
    std::vector<int> ticks;
    for (const auto& s : bus.Log())
        if (s.tick <= 6 || s.Type() == kLimpHome)
            ticks.push_back(s.tick);
    EXPECT_EQ(ticks, (std::vector<int>{1, 6, 131, 181}));
}

TEST(NmEngine, StartModes)
{
    struct Case {
        uint8_t mode;
        uint8_t state;
        uint8_t status;
        uint8_t online;
        std::vector<std::string> hooks;
    };
    const uint8_t A = Nm::NM_STATUS_ACTIVE, R = Nm::NM_STATUS_SLEEP_REQUEST, S = Nm::NM_STATUS_BUS_SLEEP;
    const Case cases[] = {
        {0, 0, 0, 0, {}},
        {1, 1, A, 1, {"Wake", "Awake"}},
        {2, 1, 0, 1, {"Wake", "Awake"}},
        {3, 1, uint8_t(A | R), 1, {"Wake", "Awake"}},
        {4, 1, R, 1, {"Wake", "Awake"}},
        {5, 0, 0, 0, {}},
        {6, 7, uint8_t(A | R | S), 0, {"BeforeBusSleep", "BusSleep"}},
        {7, 0, 0, 0, {}},
        {200, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        RecordingNode node(5);
        node.NmInit(c.mode);
        EXPECT_EQ(node.GetState(), c.state) << "mode " << int(c.mode);
        EXPECT_EQ(node.GetStatusFlags(), c.status) << "mode " << int(c.mode);
        EXPECT_EQ(node.IsOnline(), c.online) << "mode " << int(c.mode);
        EXPECT_EQ(node.hooks, c.hooks) << "mode " << int(c.mode);
        EXPECT_EQ(node.GetConfirmFlags(), Nm::NM_CONFIRM_FIRST_RING | Nm::NM_CONFIRM_FIRST_ALIVE);
        EXPECT_EQ(node.GetSuccessor(), 5);
        EXPECT_EQ(node.GetLastSource(), 5);
    }
}

// NmInit sets the variant back to 0 but keeps the opcode set of variant 1:
// alive messages then go out as type 2, ring messages as type 1.
TEST(NmEngine, InitAfterVariantKeepsTheOpcodeSet)
{
    RecordingNode node(5);
    NmVirtualBus bus;
    bus.Attach(node);
    node.SetVariant(1);
    node.NmInit(Nm::NM_START_ACTIVE);
    EXPECT_EQ(node.GetVariant(), 0u);
    EXPECT_EQ(node.GetOpcodeSet(), 1);
    bus.Run(6);
    const std::vector<Start> expected = {{1, 5, 2}, {6, 5, 1}};
    EXPECT_EQ(MessageStarts(bus.Log()), expected);
}

TEST(NmEngine, MaskedNodeNumbers)
{
    RecordingNode node(0x85);
    node.SetIdMask(0x1F);
    node.NmInit(Nm::NM_START_ACTIVE);
    EXPECT_EQ(node.GetSuccessor(), 5);
    tCanMsg frame = Frame(0, 0x05, kRing);
    frame.ID = 0x1234567u;  // low byte 0x67 AND 0x1F = 7
    node.NmReceive(frame);
    EXPECT_EQ(node.GetLastSource(), 7);
    EXPECT_EQ(node.GetSuccessor(), 7);
    EXPECT_TRUE(node.GetEventFlags() & Nm::NM_EVENT_ADDRESSED);
}

// ---- variants -----------------------------------------------------------------------------

// Variant 1: received rings from present senders set their presence bits; the
// node's ring messages carry the presence bytes, nodes 24 to 31 first; a
// confirmed transmission asks whether this node itself is present.
TEST(NmEngine, Variant1CarriesPresenceInTheRing)
{
    RecordingNode node(5);
    NmVirtualBus bus;
    bus.Attach(node);
    node.NmInit(Nm::NM_START_ACTIVE);
    node.SetVariant(1);
    node.senderPresent = 1;
    bus.Tick();

    node.NmReceive(NmVirtualBus::Frame(26, {2, 1, 0, 0, 0, 0, 0, 0}));  // ring, opcode set 1
    EXPECT_EQ(node.Count("NodesPresent"), 1);
    node.NmReceive(NmVirtualBus::Frame(3, {5, 1, 0, 0, 0, 0, 0, 0}));
    node.NmReceive(NmVirtualBus::Frame(40, {5, 1, 0, 0, 0, 0, 0, 0}));  // beyond node 31: not asked
    EXPECT_EQ(node.askedSenders, (std::vector<uint8_t>{26, 3}));
    uint8_t presence[4];
    node.GetPresence(presence);
    EXPECT_EQ(std::vector<uint8_t>(presence, presence + 4), (std::vector<uint8_t>{0x08, 0, 0, 0x04}));

    ASSERT_TRUE(bus.RunUntil([&] { return bus.Log().back().Type() == 1; }, 20));
    const auto& ring = bus.Log().back();
    EXPECT_EQ(ring.Dest(), 26);  // the successor of 5 among 3, 26 and 40 (40 is above 31 only for presence)
    EXPECT_EQ((std::array<uint8_t, 4>{ring.data[2], ring.data[3], ring.data[4], ring.data[5]}),
              (std::array<uint8_t, 4>{0x04, 0, 0, 0x08}));

    node.selfPresent = 1;
    node.NmReceive(NmVirtualBus::Frame(3, {5, 1, 0, 0, 0, 0, 0, 0}));
    bus.Run(5);
    node.GetPresence(presence);
    EXPECT_EQ(presence[0], 0x08 | 0x20);
}

// Variant 1 with two nodes: the second ring a node sends is the ring stable.
TEST(NmEngine, Variant1RingStable)
{
    RecordingNode n3(3), n5(5);
    NmVirtualBus bus;
    StartPair(bus, n3, n5, 1);
    ASSERT_TRUE(bus.RunUntil([&] { return bus.SentBy(5).size() == 2; }, 40));  // alive, first ring
    EXPECT_EQ(bus.SentBy(5).back().Opcode(), 1);
    EXPECT_EQ(n5.Count("RingStable"), 0);
    EXPECT_FALSE(n5.GetStatusFlags() & Nm::NM_STATUS_RING_STABLE);
    ASSERT_TRUE(bus.RunUntil([&] { return bus.SentBy(5).size() == 3; }, 40));
    EXPECT_EQ(n5.Count("RingStable"), 1);
    EXPECT_TRUE(n5.GetStatusFlags() & Nm::NM_STATUS_RING_STABLE);
    EXPECT_EQ(bus.SentBy(5)[0].Opcode(), 2);  // the alive message at the start
}

// Variant 3: from the third ring message after a reset on, the ring counter
// hook runs and ring data 4 and 5 are 0xFF.
TEST(NmEngine, Variant3CountsRings)
{
    RecordingNode n3(3), n5(5);
    NmVirtualBus bus;
    StartPair(bus, n3, n5, 3);
    ASSERT_TRUE(bus.RunUntil([&] { return bus.SentBy(5).size() == 5; }, 100));
    const auto sent = bus.SentBy(5);
    std::vector<std::array<uint8_t, 3>> got;  // opcode, ring data 4, 5
    for (const auto& s : sent)
        got.push_back({s.Opcode(), s.data[6], s.data[7]});
    const std::vector<std::array<uint8_t, 3>> expected = {
        {kAlive, 0, 0}, {kRing, 0, 0}, {kRing, 0, 0}, {kRing, 0xFF, 0xFF}, {kRing, 0xFF, 0xFF}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(n5.Count("RingCount"), 2);
    EXPECT_EQ(n5.GetRingCounter(), 2);
}

// Variant 2: an addressed ring message that arrives once the ring is stable
// is reported.
TEST(NmEngine, Variant2ReportsAddressedRingsOnceStable)
{
    RecordingNode n3(3), n5(5);
    NmVirtualBus bus;
    StartPair(bus, n3, n5, 2);
    ASSERT_TRUE(bus.RunUntil([&] { return n5.GetStatusFlags() & Nm::NM_STATUS_RING_STABLE; }, 60));
    EXPECT_EQ(n5.Count("AddressedStable"), 0);
    ASSERT_TRUE(bus.RunUntil([&] { return n5.GetState() == Nm::NM_STATE_NORMAL_TX; }, 20));
    EXPECT_EQ(n5.Count("AddressedStable"), 1);
    EXPECT_EQ(n5.Count("RingStable"), 0);  // variant 1 only
}

// A node numbered above 31 has no presence bit: asking whether it is present
// writes nothing beside the four presence bytes.
TEST(NmEngine, NodeAbove31HasNoPresenceBit)
{
    for (uint8_t id : {33, 40, 48, 200}) {
        RecordingNode node(id);
        node.NmInit(Nm::NM_START_ACTIVE);
        node.SetVariant(1);
        node.SetUserByte1(0x5A);
        node.SetUserByte2(0x5A);
        node.selfPresent = 1;
        node.NmTick();
        node.NmTxConfirm();
        uint8_t presence[4];
        node.GetPresence(presence);
        EXPECT_EQ(presence[0] | presence[1] | presence[2] | presence[3], 0) << int(id);
        EXPECT_EQ(node.GetOpcodeSet(), 1) << int(id);
        EXPECT_EQ(node.GetUserByte1(), 0x5A) << int(id);
        EXPECT_EQ(node.GetUserByte2(), 0x5A) << int(id);
        EXPECT_EQ(node.Count("NodesPresent"), 0) << int(id);
    }
}

// ---- mends ------------------------------------------------------------------------------------

// A frame of an unknown type after a ring in the same tick is not an NM
// message: its sleep bits count for nothing.
TEST(NmEngine, UnknownTypeAfterRingLeavesSleepAlone)
{
    RecordingNode node(5);
    node.NmInit(Nm::NM_START_ACTIVE_SLEEP);
    node.NmTick();
    node.NmReceive(Frame(3, 5, kRing));
    node.NmReceive(Frame(3, 5, 0x08 | kSI | kSA));
    EXPECT_EQ(node.GetLastSource(), 3);
    EXPECT_EQ(node.Count("SleepIndication"), 0);
    EXPECT_NE(node.GetState(), Nm::NM_STATE_WAIT_BUS_SLEEP);
    EXPECT_EQ(node.IsOnline(), 1);
    node.NmTick();
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_NORMAL_TX);
}

// An engine that is off stays off: frames only update the last source and a
// bus-off starts no limp home.
TEST(NmEngine, OffEngineStartsOnNothing)
{
    RecordingNode node(5);
    NmVirtualBus bus;
    bus.Attach(node);
    node.NmInit(0);
    node.NmReceive(Frame(3, 5, kRing | kSA));  // a sleep acknowledge would have reset it
    EXPECT_EQ(node.GetLastSource(), 3);
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_OFF);
    EXPECT_EQ(node.GetEventFlags(), 0);
    EXPECT_EQ(node.GetSuccessor(), 5);
    node.NmBusOff();
    EXPECT_EQ(node.hooks, (std::vector<std::string>{"BusOff"}));
    bus.Run(200);
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_OFF);
    EXPECT_TRUE(bus.Log().empty());
}

// A limp home that NmBusOff started and that ends by a reset because traffic
// was heard reports its end too, once.
TEST(NmEngine, BusOffLimpHomeEndedByResetReportsTheEnd)
{
    RecordingNode node(5);
    NmVirtualBus bus;
    bus.Attach(node);
    node.NmInit(Nm::NM_START_PASSIVE);
    bus.Run(3);
    node.NmBusOff();
    bus.Tick();
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_LIMPHOME);
    node.NmReceive(Frame(3, 3, kAlive));
    bus.Tick();
    EXPECT_EQ(node.GetState(), Nm::NM_STATE_NORMAL_TX);  // reset in this tick
    EXPECT_EQ(node.Count("BusOffEnd"), 1);
    EXPECT_FALSE(node.GetStatusFlags() & Nm::NM_STATUS_BUSOFF_LIMPHOME);
    bus.Run(200);
    EXPECT_EQ(node.Count("BusOffEnd"), 1);
}

}  // namespace
