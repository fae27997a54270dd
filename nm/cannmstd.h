// Direct network management for a CAN node: a logical ring of nodes that pass
// a ring message on, announce themselves with alive messages, fall back to
// limp-home messages when the ring cannot be kept up, and agree on bus sleep
// through the sleep-indication and sleep-acknowledge bits of the opcode.
//
// The engine never touches a device. A program drives it:
//
//     node.SetNodeId(5); node.SetIdMask(0xFF);   // and timing constants if needed
//     node.NmInit(CCanNmStd::NM_START_ACTIVE);
//     node.SetVariant(1);                        // after NmInit, which resets it to 0
//     every tick:        if (node.NmTick()) { the 8 bytes went to NmTransmit }
//     frame received:    node.NmReceive(frame);  // source = identifier's low byte
//     frame sent:        node.NmTxConfirm();
//     application:       node.NmGotoMode(0) to ask for sleep, NmGotoMode(1) to wake
//     controller:        node.NmBusOff();
//
// A derived class overrides NmTransmit to put the 8 bytes on the bus (the base
// one sends nothing and only answers whether the node is online) and the other
// hooks to hear about events. Until NmTxConfirm the same message is handed to
// NmTransmit again on every tick.
//
// NM message: Data[0] destination node, Data[1] opcode (bits 0-3 type, 0x10
// sleep indication, 0x20 sleep acknowledge), Data[2..7] ring data 0 to 5.
//
// Timing: every wait counts NmTick calls; the timer is 8 bits wide and is
// decremented at the start of a tick, so a wait loaded with n ends in the n-th
// following tick.
//
// Threads: no lock. NmTick, NmReceive, NmTxConfirm, NmGotoMode and NmBusOff
// change the same fields: call them from one thread or serialise them.
#pragma once

#include <cstdint>

#include "pexadrin.h"

class CCanNmStd {
public:
    // Status flags (GetStatusFlags).
    enum : uint8_t {
        NM_STATUS_RING_STABLE = 0x01,        // a second ring cycle seen since the last alive
        NM_STATUS_BUSOFF_LIMPHOME = 0x02,    // limp home entered through NmBusOff
        NM_STATUS_ACTIVE = 0x04,             // this node sends NM messages
        NM_STATUS_LIMPHOME_MARK = 0x08,      // set on every limp-home tick
        NM_STATUS_BUS_SLEEP = 0x10,
        NM_STATUS_WAIT_BUS_SLEEP = 0x20,
        NM_STATUS_NODES_PRESENT = 0x40,      // presence bits seen (variant 1)
        NM_STATUS_SLEEP_REQUEST = 0x80,      // the application wants the network to sleep
    };

    // Event flags (GetEventFlags). The first four live for one evaluation step
    // of NmTick.
    enum : uint8_t {
        NM_EVENT_MSG_RECEIVED = 0x01,
        NM_EVENT_RING_RECEIVED = 0x02,
        NM_EVENT_ADDRESSED = 0x04,
        NM_EVENT_SKIPPED = 0x08,
        NM_EVENT_MSG_IN_LIMPHOME = 0x10,
        NM_EVENT_RING_SEEN_ONCE = 0x20,
        NM_EVENT_SLEEP_AGREEMENT = 0x40,
    };

    // Confirmation flags (GetConfirmFlags), both set by NmInit.
    enum : uint8_t {
        NM_CONFIRM_FIRST_RING = 0x01,
        NM_CONFIRM_FIRST_ALIVE = 0x02,
    };

    // Opcode bits beside the type.
    enum : uint8_t {
        NM_OPCODE_TYPE_MASK = 0x0F,
        NM_OPCODE_SLEEP_IND = 0x10,
        NM_OPCODE_SLEEP_ACK = 0x20,
    };

    // States (GetState). NM_STATE_AGAIN is only ever set inside NmTick.
    enum : uint8_t {
        NM_STATE_OFF = 0,
        NM_STATE_RESET = 1,
        NM_STATE_NORMAL_TX = 2,       // waiting to pass the ring on
        NM_STATE_NORMAL_RX = 3,       // waiting for the ring
        NM_STATE_LIMPHOME = 4,
        NM_STATE_LIMPHOME_PREP = 5,   // limp home, preparing sleep
        NM_STATE_WAIT_BUS_SLEEP = 6,
        NM_STATE_BUS_SLEEP = 7,
        NM_STATE_AGAIN = 0x80,        // evaluate the new state again in the same tick
    };

    // Start modes of NmInit; any other value switches the engine off.
    enum : uint8_t {
        NM_START_ACTIVE = 1,
        NM_START_PASSIVE = 2,
        NM_START_ACTIVE_SLEEP = 3,    // active, with the sleep request
        NM_START_PASSIVE_SLEEP = 4,   // passive, with the sleep request
        NM_START_BUS_SLEEP = 6,       // straight into bus sleep
    };

    // Default timing constants, in ticks.
    static constexpr uint32_t kDefaultTTyp = 4;
    static constexpr uint32_t kDefaultTMax = 14;
    static constexpr uint32_t kDefaultTError = 50;
    static constexpr uint32_t kDefaultTWaitBusSleep = 75;

    CCanNmStd();
    virtual ~CCanNmStd() = default;
    CCanNmStd(const CCanNmStd&) = delete;
    CCanNmStd& operator=(const CCanNmStd&) = delete;

    // Resets the engine and starts it in `startMode` (NM_START_*). Sets the
    // variant back to 0 and leaves the opcode set as it is.
    void NmInit(uint8_t startMode);
    // One timer tick. Returns 1 when a message was handed to NmTransmit and
    // accepted, else 0.
    int NmTick();
    // Evaluates one received NM frame (identifier's low byte and Data[0..5]).
    void NmReceive(const tCanMsg& msg);
    // The message last handed to NmTransmit is on the bus.
    void NmTxConfirm();
    // 0: the application wants the network to sleep; otherwise it wants it awake.
    void NmGotoMode(int awake);
    // The CAN controller went bus-off.
    void NmBusOff();

    // Variant 0 to 3; chooses the opcode set too (1 for variants 1 and 2).
    void SetVariant(uint32_t variant);
    void SetOpcodeSet(uint8_t set) { opcodeSet_ = set; }
    void SetNodeId(uint8_t id) { nodeId_ = id; }
    uint8_t GetNodeId() const { return nodeId_; }
    void SetIdMask(uint8_t mask) { idMask_ = mask; }

    // n ticks from receiving the ring to passing it on (stores n - 1).
    // Values below 2 or above 255 are ignored.
    void SetTTyp(uint32_t n);
    // n ticks to wait for the ring before a reset (stores n - 1). Values below 2
    // or above 256 are ignored.
    void SetTMax(uint32_t n);
    // n ticks between limp-home messages. Values below 2 or above 255 are ignored.
    void SetTError(uint32_t n);
    // n ticks from the sleep agreement to bus sleep. Values below 2 or above 255
    // are ignored.
    void SetTWaitBusSleep(uint32_t n);

    // Copies the presence bytes (bit n % 8 of byte n / 8 for node n, 0 to 31).
    void GetPresence(uint8_t presence[4]) const;
    // The 8-byte transmit message: destination, opcode, ring data 0 to 5.
    const uint8_t* GetTxMessage() const { return txMsg_; }
    uint8_t GetStatusFlags() const { return status_; }
    uint8_t IsAwake() const { return awake_; }
    // Presence bytes and ring data of the transmit message = 0. Returns 1.
    int ClearRingData();
    // online = 0, awake = 0.
    void ClearLinkFlags() { online_ = 0; awake_ = 0; }
    void SetUserByte1(uint8_t b) { user1_ = b; }
    uint8_t GetUserByte1() const { return user1_; }
    void SetUserByte2(uint8_t b) { user2_ = b; }
    uint8_t GetUserByte2() const { return user2_; }

    // Read-only views of the engine for those who drive and test it.
    uint8_t GetState() const { return state_; }
    uint8_t GetTimer() const { return timer_; }
    uint8_t GetCounters() const { return counters_; }   // high nibble transmit, low receive
    uint8_t GetTxCounter() const { return counters_ >> 4; }
    uint8_t GetRxCounter() const { return counters_ & 0x0F; }
    uint8_t GetSuccessor() const { return successor_; }
    uint8_t GetLastSource() const { return lastSource_; }
    uint8_t GetEventFlags() const { return events_; }
    uint8_t GetConfirmFlags() const { return confirm_; }
    uint8_t GetRingCounter() const { return ringCounter_; }
    uint8_t GetTxRequest() const { return txRequest_; }
    uint8_t IsOnline() const { return online_; }
    uint32_t GetVariant() const { return variant_; }
    uint8_t GetOpcodeSet() const { return opcodeSet_; }
    uint32_t GetTTyp() const { return tTyp_; }
    uint32_t GetTMax() const { return tMax_; }
    uint32_t GetTError() const { return tError_; }
    uint32_t GetTWaitBusSleep() const { return tWaitBusSleep_; }
    // Message type codes of the current opcode set.
    uint8_t AliveType() const { return opcodeSet_ ? 2 : 1; }
    uint8_t RingType() const { return opcodeSet_ ? 1 : 2; }
    static constexpr uint8_t LimpHomeType() { return 4; }

protected:
    // Hooks. Where a comment names no base behaviour, the base does nothing.

    // Puts the 8 message bytes on the bus; non-zero when accepted. Base: sends
    // nothing, answers whether the node is online.
    virtual int NmTransmit(const uint8_t msg[8]);
    virtual void OnFirstAliveConfirmed() {}
    virtual void OnFirstRingConfirmed() {}
    // A received NM message carries the sleep indication.
    virtual void OnSleepIndication() {}
    // Bus sleep entered. Base: awake = 0.
    virtual void OnBusSleep() { awake_ = 0; }
    virtual void OnBusOff() {}
    // A limp home entered through NmBusOff ends.
    virtual void OnBusOffEnd() {}
    // Start or wake-up, after going online. Base: awake = 1.
    virtual void OnAwake() { awake_ = 1; }
    // Start or wake-up, before going online.
    virtual void OnWake() {}
    // Just before OnBusSleep, on every path into bus sleep.
    virtual void OnBeforeBusSleep() {}
    // First tick of the wait for bus sleep. Base: awake = 0.
    virtual void OnWaitBusSleep() { awake_ = 0; }
    // The wait for bus sleep was cancelled. Base: awake = 1.
    virtual void OnWaitBusSleepCancel() { awake_ = 1; }
    // Variant 1: is the sender (0 to 31) of a received ring message present?
    virtual int IsSenderPresent(uint8_t /*source*/) { return 0; }
    // Variant 1: is this node present, asked at every confirmed transmission?
    virtual int IsSelfPresent() { return 0; }
    // Variant 1: ring data 0 to 3 of the alive message sent at reset.
    virtual void GetAliveData(uint8_t /*data*/[4]) {}
    virtual void OnNodesPresent() {}
    virtual void OnNodesAbsent() {}
    // Variant 1: a ring message is sent while the ring has been seen once.
    virtual void OnRingStable() {}
    // Variant 3: a ring message is sent with the ring counter at 2 or more.
    virtual void OnRingCount() {}
    // Variant 2: an addressed ring message arrives while the ring is stable.
    virtual void OnAddressedStable() {}

private:
    uint8_t OwnNumber() const { return nodeId_ & idMask_; }
    bool Active() const { return (status_ & NM_STATUS_ACTIVE) != 0; }
    bool SleepRequest() const { return (status_ & NM_STATUS_SLEEP_REQUEST) != 0; }
    bool SleepAgreement() const { return (events_ & NM_EVENT_SLEEP_AGREEMENT) != 0; }
    void SetAgreement(bool on);
    void AddTxCount();
    void QueueType(uint8_t type);
    void SetSleepBits(bool indication, bool acknowledge);
    void ClearRingSeen();
    void GoOnline() { online_ = 1; }
    void GoOffline() { online_ = 0; }
    void EnterWaitBusSleep();
    void EndBusOffLimpHome();
    void SetNodesPresent(bool present);
    void PrepareAlive();

    void StateReset();
    void StateNormalTx();
    void StateNormalRx();
    void StateLimpHome();
    void StateWaitBusSleep();
    void StateBusSleep();
    void StateOff();

    uint32_t variant_ = 0;
    uint8_t nodeId_ = 0;
    uint8_t idMask_ = 0;
    uint8_t txRequest_ = 0;
    uint8_t txMsg_[8] = {};
    uint8_t counters_ = 0;
    uint8_t status_ = 0;
    uint8_t events_ = 0;
    uint8_t confirm_ = 0;
    uint8_t timer_ = 0;
    uint8_t state_ = 0;
    uint8_t successor_ = 0;
    uint8_t lastSource_ = 0;
    uint8_t ringCounter_ = 0;
    uint8_t presence_[4] = {};
    uint8_t opcodeSet_ = 0;
    uint8_t user1_ = 0;
    uint8_t user2_ = 0;
    uint8_t online_ = 0;
    uint8_t awake_ = 0;
    uint32_t tTyp_ = kDefaultTTyp;
    uint32_t tMax_ = kDefaultTMax;
    uint32_t tError_ = kDefaultTError;
    uint32_t tWaitBusSleep_ = kDefaultTWaitBusSleep;
};
