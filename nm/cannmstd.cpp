/*
 * Runs a network-management state machine for a logical ring of CAN nodes. NmInit picks the start
 * state, NmTick is called once per timer tick, and NmReceive, NmTxConfirm, NmGotoMode and NmBusOff
 * report what happened on the bus between ticks. Received frames set event bits and may move
 * successor_, and NmTick clears the per-frame bits after each handler pass. The high nibble of
 * counters_ counts transmissions not yet confirmed and the low nibble counts resets without a
 * received NM frame; too many of either leads to limp home. A handler that sets NM_STATE_AGAIN
 * makes NmTick run the next state in the same tick.
 */
#include "cannmstd.h"

namespace {

// Bits that describe frames received since the last step; NmTick clears them after every handler
// pass, so they act on one step only, while other event bits such as the ring-seen and
// sleep-agreement bits persist.
constexpr uint8_t kStepEvents = CCanNmStd::NM_EVENT_MSG_RECEIVED | CCanNmStd::NM_EVENT_RING_RECEIVED |
                                CCanNmStd::NM_EVENT_ADDRESSED | CCanNmStd::NM_EVENT_SKIPPED;

// The timer is 8 bits wide: a constant counts by its low byte.
constexpr uint8_t Ticks(uint32_t n) { return static_cast<uint8_t>(n); }

}  // namespace

CCanNmStd::CCanNmStd() = default;

// ---- settings --------------------------------------------------------------

void CCanNmStd::SetVariant(uint32_t variant)
{
    variant_ = variant;
    // NmInit sets variant_ back to 0 without touching opcodeSet_, so the variant must be set after
    // NmInit.
    opcodeSet_ = (variant == 1 || variant == 2) ? 1 : 0;
}

// A constant that would load 0 or more than 255 into the 8-bit timer (TTyp is
// loaded as TTyp + 1 at a reset) is refused, like the values below 2.
void CCanNmStd::SetTTyp(uint32_t n)
{
    // Stored minus one: StateReset loads tTyp_ + 1 and an addressed ring loads tTyp_, so n = 10
    // gives 10 ticks after a reset and 9 after being addressed.
    if (n >= 2 && n <= 255)
        tTyp_ = n - 1;
}

void CCanNmStd::SetTMax(uint32_t n)
{
    // Stored minus one, so n = 256 becomes 255, the largest value the 8-bit timer holds.
    if (n >= 2 && n <= 256)
        tMax_ = n - 1;
}

void CCanNmStd::SetTError(uint32_t n)
{
    // Stored as given, since it is loaded unchanged into the timer.
    if (n >= 2 && n <= 255)
        tError_ = n;
}

void CCanNmStd::SetTWaitBusSleep(uint32_t n)
{
    // Stored as given; StateWaitBusSleep compares the timer with this value minus one to find its
    // first tick.
    if (n >= 2 && n <= 255)
        tWaitBusSleep_ = n;
}

void CCanNmStd::GetPresence(uint8_t presence[4]) const
{
    // The bitmap holds one bit per node 0..31: bit number % 8 of byte number / 8.
    for (int i = 0; i < 4; ++i)
        presence[i] = presence_[i];
}

int CCanNmStd::ClearRingData()
{
    for (uint8_t& b : presence_)
        b = 0;
    // Bytes 0 and 1 (destination and opcode) stay; only the data part is cleared.
    for (int i = 2; i < 8; ++i)
        txMsg_[i] = 0;
    return 1;
}

int CCanNmStd::NmTransmit(const uint8_t* /*msg*/)
{
    // Only reports whether the node is online; the message bytes are not used here.
    return online_ ? 1 : 0;
}

// ---- small steps -------------------------------------------------------------

void CCanNmStd::SetAgreement(bool on)
{
    if (on)
        events_ |= NM_EVENT_SLEEP_AGREEMENT;
    else
        events_ &= static_cast<uint8_t>(~NM_EVENT_SLEEP_AGREEMENT);
}

void CCanNmStd::AddTxCount()
{
    // NmTick enters limp home above 8, so the nibble never fills; stop at 15
    // all the same rather than carry into nothing.
    if ((counters_ >> 4) < 15)
        counters_ = static_cast<uint8_t>(counters_ + 0x10);
}

void CCanNmStd::QueueType(uint8_t type)
{
    // Only the type bits change, so the sleep bits stay until SetSleepBits rewrites them.
    txRequest_ = 1;
    txMsg_[1] = static_cast<uint8_t>((txMsg_[1] & ~NM_OPCODE_TYPE_MASK) | type);
}

void CCanNmStd::SetSleepBits(bool indication, bool acknowledge)
{
    // Rebuilt from the type alone, so any sleep bit not asked for is dropped.
    uint8_t op = txMsg_[1] & NM_OPCODE_TYPE_MASK;
    if (indication)
        op |= NM_OPCODE_SLEEP_IND;
    if (acknowledge)
        op |= NM_OPCODE_SLEEP_ACK;
    txMsg_[1] = op;
}

void CCanNmStd::ClearRingSeen()
{
    // Stability needs the ring to be seen twice again after this.
    status_ &= static_cast<uint8_t>(~NM_STATUS_RING_STABLE);
    events_ &= static_cast<uint8_t>(~NM_EVENT_RING_SEEN_ONCE);
}

void CCanNmStd::EnterWaitBusSleep()
{
    // The node goes offline with nothing queued; StateWaitBusSleep counts the timer down.
    GoOffline();
    status_ |= NM_STATUS_WAIT_BUS_SLEEP;
    txRequest_ = 0;
    timer_ = Ticks(tWaitBusSleep_);
    state_ = NM_STATE_WAIT_BUS_SLEEP;
}

// The end of a limp home that NmBusOff started is reported once.
void CCanNmStd::EndBusOffLimpHome()
{
    if (status_ & NM_STATUS_BUSOFF_LIMPHOME) {
        status_ &= static_cast<uint8_t>(~NM_STATUS_BUSOFF_LIMPHOME);
        OnBusOffEnd();
    }
}

void CCanNmStd::SetNodesPresent(bool present)
{
    // Hooks fire only when the state changes, not on every call.
    const bool was = (status_ & NM_STATUS_NODES_PRESENT) != 0;
    if (present) {
        status_ |= NM_STATUS_NODES_PRESENT;
        if (!was)
            OnNodesPresent();
    } else {
        status_ &= static_cast<uint8_t>(~NM_STATUS_NODES_PRESENT);
        if (was)
            OnNodesAbsent();
    }
}

// A skipped node announces itself to its successor.
void CCanNmStd::PrepareAlive()
{
    txRequest_ = 1;
    AddTxCount();
    ClearRingSeen();
    QueueType(AliveType());
    // The alive frame names the successor as its destination.
    txMsg_[0] = successor_;
    SetSleepBits(SleepRequest(), false);
    // Variant 3 restarts its ring count with each alive frame.
    if (variant_ == 3)
        ringCounter_ = 0;
    for (int i = 2; i < 8; ++i)
        txMsg_[i] = 0;
}

// ---- start -------------------------------------------------------------------

void CCanNmStd::NmInit(uint8_t startMode)
{
    state_ = startMode;
    // The variant always returns to 0 here.
    variant_ = 0;
    status_ = 0;
    events_ = 0;
    txRequest_ = 0;
    ringCounter_ = 0;
    // Both first-confirmation hooks are armed again.
    confirm_ = NM_CONFIRM_FIRST_RING | NM_CONFIRM_FIRST_ALIVE;
    timer_ = 0;
    counters_ = 0;
    // Starting at the own number makes the first ring or alive frame from any other node the
    // successor.
    lastSource_ = OwnNumber();
    successor_ = OwnNumber();
    txMsg_[0] = 0;
    txMsg_[1] = 0;

    switch (startMode) {
    case NM_START_ACTIVE:
        status_ = NM_STATUS_ACTIVE;
        break;
    case NM_START_PASSIVE:
        break;
    case NM_START_ACTIVE_SLEEP:
        status_ = NM_STATUS_ACTIVE | NM_STATUS_SLEEP_REQUEST;
        break;
    case NM_START_PASSIVE_SLEEP:
        status_ = NM_STATUS_SLEEP_REQUEST;
        break;
    // Goes straight to bus sleep with agreement set, without going online or through reset.
    case NM_START_BUS_SLEEP:
        GoOffline();
        status_ = NM_STATUS_ACTIVE | NM_STATUS_SLEEP_REQUEST | NM_STATUS_BUS_SLEEP;
        SetAgreement(true);
        state_ = NM_STATE_BUS_SLEEP;
        OnBeforeBusSleep();
        OnBusSleep();
        return;
    default:
        // An unknown start mode switches the engine off without any hook.
        state_ = NM_STATE_OFF;
        return;
    }
    // Every other mode wakes, goes online and begins in reset, which the first NmTick runs.
    OnWake();
    GoOnline();
    OnAwake();
    state_ = NM_STATE_RESET;
}

// ---- tick --------------------------------------------------------------------

int CCanNmStd::NmTick()
{
    // Decremented once per tick before the handlers and held at 0, so a timer loaded with N
    // reaches 0 on the Nth following tick.
    if (timer_ != 0)
        --timer_;

    do {
        // Handlers set the AGAIN bit to run another state in the same tick.
        state_ &= static_cast<uint8_t>(~NM_STATE_AGAIN);
        // More than 8 transmissions without confirmation force limp home, checked before every
        // handler pass.
        if ((counters_ >> 4) > 8) {
            counters_ = 0x10;
            timer_ = Ticks(tError_);
            state_ = NM_STATE_LIMPHOME;
        }
        switch (state_) {
        case NM_STATE_RESET: StateReset(); break;
        case NM_STATE_NORMAL_TX: StateNormalTx(); break;
        case NM_STATE_NORMAL_RX: StateNormalRx(); break;
        case NM_STATE_LIMPHOME:
        case NM_STATE_LIMPHOME_PREP: StateLimpHome(); break;
        case NM_STATE_WAIT_BUS_SLEEP: StateWaitBusSleep(); break;
        case NM_STATE_BUS_SLEEP: StateBusSleep(); break;
        default: StateOff(); break;
        }
        events_ &= static_cast<uint8_t>(~kStepEvents);
    } while (state_ & NM_STATE_AGAIN);

    // The queued frame goes out only from an active node; txRequest_ stays set until NmTxConfirm
    // clears it.
    if (txRequest_ == 1 && Active())
        return NmTransmit(txMsg_) != 0 ? 1 : 0;
    return 0;
}

void CCanNmStd::StateReset()
{
    ClearRingSeen();
    // All events go, sleep agreement included.
    events_ = 0;
    status_ &= static_cast<uint8_t>(~(NM_STATUS_RING_STABLE | NM_STATUS_BUSOFF_LIMPHOME | NM_STATUS_LIMPHOME_MARK |
                                      NM_STATUS_BUS_SLEEP | NM_STATUS_WAIT_BUS_SLEEP));
    txRequest_ = 0;
    lastSource_ = OwnNumber();
    // The low nibble counts resets in a row; NmReceive and limp home clear it.
    if ((counters_ & 0x0F) < 15)
        ++counters_;
    GoOnline();

    if (Active()) {
        if (variant_ == 3)
            ringCounter_ = 0;
        AddTxCount();
        txMsg_[0] = OwnNumber();
        successor_ = OwnNumber();
        QueueType(AliveType());
        SetSleepBits(false, false);
        if (variant_ == 1) {
            uint8_t data[4] = {};
            GetAliveData(data);
            for (int i = 0; i < 4; ++i)
                txMsg_[2 + i] = data[i];
        }
    }

    // The fifth reset in a row without a received NM frame (nibble 5) goes to limp home instead of
    // normal operation.
    if ((counters_ & 0x0F) <= 4) {
        // tTyp_ + 1 is the configured TTyp.
        timer_ = Ticks(tTyp_ + 1);
        state_ = NM_STATE_NORMAL_TX;
    } else {
        counters_ = 0x10;
        timer_ = Ticks(tError_);
        state_ = NM_STATE_LIMPHOME;
    }
}

void CCanNmStd::StateNormalTx()
{
    if (!Active()) {
        // A passive node never sends rings; its agreement simply follows its own sleep request.
        SetAgreement(SleepRequest());
        timer_ = Ticks(tMax_);
        state_ = NM_STATE_NORMAL_RX;
        return;
    }
    if (events_ & NM_EVENT_SKIPPED)
        PrepareAlive();
    // A ring addressed to this node restarts the tTyp_ wait; one for another node hands control to
    // receiving.
    if (events_ & NM_EVENT_RING_RECEIVED) {
        if (events_ & NM_EVENT_ADDRESSED) {
            timer_ = Ticks(tTyp_);
        } else {
            timer_ = Ticks(tMax_);
            state_ = NM_STATE_NORMAL_RX;
        }
        return;
    }
    if (timer_ != 0)
        return;

    // Pass the ring on.
    AddTxCount();
    // Sleep bits are sent only to another node; the acknowledge also needs agreement and a sleep
    // request.
    const bool toOther = successor_ != OwnNumber();
    SetSleepBits(toOther && SleepRequest(), toOther && SleepAgreement() && SleepRequest());
    // The first pass sets the seen-once bit, the second makes the ring stable.
    if (events_ & NM_EVENT_RING_SEEN_ONCE) {
        status_ |= NM_STATUS_RING_STABLE;
        if (variant_ == 1)
            OnRingStable();
    } else {
        events_ |= NM_EVENT_RING_SEEN_ONCE;
    }
    QueueType(RingType());
    txMsg_[0] = successor_;
    for (int i = 2; i < 8; ++i)
        txMsg_[i] = 0;
    if (variant_ == 1) {
        // The presence bitmap goes out reversed: byte 2 carries presence_[3].
        for (int i = 0; i < 4; ++i)
            txMsg_[2 + i] = presence_[3 - i];
    }
    if (variant_ == 3) {
        // The first two passes only count; from the third on, each pass calls the hook and sets
        // bytes 6 and 7 to 0xFF.
        if (ringCounter_ >= 2) {
            OnRingCount();
            txMsg_[6] = 0xFF;
            txMsg_[7] = 0xFF;
        } else {
            ++ringCounter_;
        }
    }
    timer_ = Ticks(tMax_);
    state_ = NM_STATE_NORMAL_RX;
}

void CCanNmStd::StateNormalRx()
{
    if (events_ & NM_EVENT_RING_RECEIVED) {
        // A ring addressed to an active node makes it send after tTyp_; any other ring restarts
        // the tMax_ wait.
        if (Active() && (events_ & NM_EVENT_ADDRESSED)) {
            if (variant_ == 2 && (status_ & NM_STATUS_RING_STABLE))
                OnAddressedStable();
            timer_ = Ticks(tTyp_);
            state_ = NM_STATE_NORMAL_TX;
        } else {
            timer_ = Ticks(tMax_);
        }
    }
    if (Active()) {
        if (events_ & NM_EVENT_SKIPPED)
            PrepareAlive();
    } else {
        // A passive node counts each receiving step as a sighting, so two steps mark the ring
        // stable.
        if (events_ & NM_EVENT_RING_SEEN_ONCE)
            status_ |= NM_STATUS_RING_STABLE;
        else
            events_ |= NM_EVENT_RING_SEEN_ONCE;
        SetAgreement(SleepRequest());
    }
    // tMax_ running out without a ring restarts the node through reset.
    if (timer_ == 0)
        state_ = NM_STATE_RESET;
}

// States 4 and 5 share one handler.
void CCanNmStd::StateLimpHome()
{
    // Every limp-home step forgets the ring, marks limp home and clears the reset count.
    ClearRingSeen();
    status_ |= NM_STATUS_LIMPHOME_MARK;
    counters_ &= 0xF0;
    if (events_ & NM_EVENT_MSG_RECEIVED)
        events_ |= NM_EVENT_MSG_IN_LIMPHOME;

    // Leaves limp home in the same tick once an NM frame has arrived, if passive or when counters_
    // is 0, meaning the last limp-home frame was confirmed.
    if ((events_ & NM_EVENT_MSG_IN_LIMPHOME) && (!Active() || counters_ == 0)) {
        counters_ = 0;
        EndBusOffLimpHome();
        state_ = NM_STATE_RESET | NM_STATE_AGAIN;
        return;
    }

    if (state_ == NM_STATE_LIMPHOME) {
        // At each expiry an active node queues a limp-home frame to its successor, counted as
        // unconfirmed (0x10), and the tError_ wait starts again.
        if (timer_ == 0) {
            EndBusOffLimpHome();
            GoOnline();
            if (Active()) {
                SetAgreement(SleepRequest());
                counters_ = 0x10;
                QueueType(LimpHomeType());
                txMsg_[0] = successor_;
                SetSleepBits(SleepRequest(), false);
                if (variant_ == 1) {
                    for (int i = 2; i < 6; ++i)
                        txMsg_[i] = 0;
                }
            }
            timer_ = Ticks(tError_);
        }
        if (!Active())
            SetAgreement(SleepRequest());
        // Agreement moves on to the preparation state in the same tick with a tMax_ wait.
        if (SleepAgreement()) {
            timer_ = Ticks(tMax_);
            state_ = NM_STATE_LIMPHOME_PREP | NM_STATE_AGAIN;
        }
        return;
    }

    // State 5.
    if (SleepAgreement()) {
        // A ring restarts the wait; without agreement the node returns to state 4 and forgets
        // frames received in limp home.
        if (events_ & NM_EVENT_RING_RECEIVED) {
            timer_ = Ticks(tMax_);
        } else if (timer_ == 0) {
            EnterWaitBusSleep();
            EndBusOffLimpHome();
        }
    } else {
        events_ &= static_cast<uint8_t>(~NM_EVENT_MSG_IN_LIMPHOME);
        timer_ = Ticks(tError_);
        state_ = NM_STATE_LIMPHOME;
    }
}

void CCanNmStd::StateWaitBusSleep()
{
    ClearRingSeen();
    events_ &= static_cast<uint8_t>(~NM_EVENT_MSG_IN_LIMPHOME);
    counters_ = 0;
    // The timer equals this only on the first tick after EnterWaitBusSleep, since NmTick
    // decrements before dispatch, so the hook fires once.
    if (timer_ == Ticks(tWaitBusSleep_ - 1))
        OnWaitBusSleep();

    // Losing agreement cancels: back to limp home if it was marked, otherwise reset in the same
    // tick.
    if (!SleepAgreement()) {
        status_ &= static_cast<uint8_t>(~NM_STATUS_WAIT_BUS_SLEEP);
        GoOnline();
        if (status_ & NM_STATUS_LIMPHOME_MARK) {
            counters_ = 0x10;
            timer_ = Ticks(tError_);
            state_ = NM_STATE_LIMPHOME;
        } else {
            state_ = NM_STATE_RESET | NM_STATE_AGAIN;
        }
        OnWaitBusSleepCancel();
    } else if (timer_ == 1) {
        GoOffline();
        txRequest_ = 0;
    } else if (timer_ == 0) {
        status_ &= static_cast<uint8_t>(~NM_STATUS_WAIT_BUS_SLEEP);
        status_ |= NM_STATUS_BUS_SLEEP;
        OnBeforeBusSleep();
        OnBusSleep();
        state_ = NM_STATE_BUS_SLEEP;
    }
}

void CCanNmStd::StateBusSleep()
{
    status_ &= static_cast<uint8_t>(~NM_STATUS_LIMPHOME_MARK);
    // Agreement is cleared by a received frame or by NmGotoMode waking the node.
    if (!SleepAgreement()) {
        status_ &= static_cast<uint8_t>(~NM_STATUS_BUS_SLEEP);
        OnWake();
        GoOnline();
        OnAwake();
        state_ = NM_STATE_RESET | NM_STATE_AGAIN;
    }
}

void CCanNmStd::StateOff()
{
    ClearRingSeen();
    status_ = 0;
    events_ = 0;
    txRequest_ = 0;
    timer_ = 0;
    counters_ = 0;
    lastSource_ = OwnNumber();
}

// ---- frames in and out ---------------------------------------------------------

void CCanNmStd::NmReceive(const tCanMsg& msg)
{
    const uint8_t own = OwnNumber();
    // The source node is the identifier's low byte masked by idMask_; it is recorded even while
    // the engine is off.
    const uint8_t source = static_cast<uint8_t>(msg.ID & 0xFF) & idMask_;
    const uint8_t op = msg.Data[1];
    const uint8_t type = op & NM_OPCODE_TYPE_MASK;
    lastSource_ = source;

    // An engine that is off stays off until NmInit: a frame changes nothing else.
    if ((state_ & ~NM_STATE_AGAIN) == NM_STATE_OFF)
        return;

    bool known = false;
    if (type == RingType() || type == AliveType()) {
        known = true;
        events_ |= NM_EVENT_MSG_RECEIVED;

        // The successor becomes the next higher node number, wrapping to the lowest.
        const uint8_t s = successor_;
        // The successor is the next number above own, wrapping: own 5 with successor 5 takes
        // source 3, then source 7 (above own), but keeps 7 against source 9.
        if (s > own) {
            if (own < source && source < s)
                successor_ = source;
        } else if (source < s || source > own) {
            successor_ = source;
        }

        if (type == RingType()) {
            events_ |= NM_EVENT_RING_RECEIVED;
            const uint8_t dest = msg.Data[0];
            // A sender addressing itself also counts as addressing this node.
            if (dest == own || dest == source) {
                events_ |= NM_EVENT_ADDRESSED;
            } else {
                events_ &= static_cast<uint8_t>(~NM_EVENT_ADDRESSED);
                // Skipped means the ring passed over this node: own 5, source 8, dest 7 wraps past
                // 5, while source 6 to dest 7 does not.
                bool skipped = false;
                if (dest < own)
                    skipped = dest <= source && source < own;
                else if (dest > own)
                    skipped = source >= dest || source < own;
                if (skipped)
                    events_ |= NM_EVENT_SKIPPED;
            }
            if (variant_ == 1) {
                bool senderPresent = false;
                // Only senders 0..31 fit the presence bitmap.
                if (source <= 31) {
                    senderPresent = IsSenderPresent(source) != 0;
                    const uint8_t bit = static_cast<uint8_t>(1u << (source % 8));
                    if (senderPresent)
                        presence_[source / 8] |= bit;
                    else
                        presence_[source / 8] &= static_cast<uint8_t>(~bit);
                }
                const bool anyData = msg.Data[2] || msg.Data[3] || msg.Data[4] || msg.Data[5];
                SetNodesPresent(anyData || senderPresent);
            }
        } else {
            // An alive frame means the ring is forming again.
            ClearRingSeen();
        }
    } else if (type == LimpHomeType()) {
        known = true;
        events_ |= NM_EVENT_MSG_RECEIVED;
    }

    // Only this frame's own type decides whether the sleep bits count: a frame
    // of another type after a ring in the same tick is not an NM message.
    if (!known)
        return;

    const bool indication = (op & NM_OPCODE_SLEEP_IND) != 0;
    if (indication)
        OnSleepIndication();
    // Any NM frame clears the reset count.
    counters_ &= 0xF0;
    // Agreement survives only while frames keep the sleep indication; in bus sleep any frame wakes
    // the node.
    if (!indication || (status_ & NM_STATUS_BUS_SLEEP))
        SetAgreement(false);
    // A sleep acknowledge outside the sleep states leads to waiting for bus sleep if this node
    // wants to sleep, else to a reset.
    if ((op & NM_OPCODE_SLEEP_ACK) && !(status_ & (NM_STATUS_BUS_SLEEP | NM_STATUS_WAIT_BUS_SLEEP))) {
        if (SleepRequest()) {
            EnterWaitBusSleep();
            SetAgreement(true);
        } else {
            const uint8_t state = state_ & ~NM_STATE_AGAIN;
            if (state == NM_STATE_LIMPHOME || state == NM_STATE_LIMPHOME_PREP)
                EndBusOffLimpHome();
            SetAgreement(false);
            state_ = NM_STATE_RESET;
        }
    }
}

void CCanNmStd::NmTxConfirm()
{
    txRequest_ = 0;
    const uint8_t op = txMsg_[1];
    const uint8_t type = op & NM_OPCODE_TYPE_MASK;
    if ((type & RingType()) && (confirm_ & NM_CONFIRM_FIRST_RING)) {
        confirm_ &= static_cast<uint8_t>(~NM_CONFIRM_FIRST_RING);
        OnFirstRingConfirmed();
    }
    if ((type & AliveType()) && (confirm_ & NM_CONFIRM_FIRST_ALIVE)) {
        confirm_ &= static_cast<uint8_t>(~NM_CONFIRM_FIRST_ALIVE);
        OnFirstAliveConfirmed();
    }
    // Confirmation clears the count of unconfirmed transmissions.
    counters_ &= 0x0F;

    const uint8_t state = state_ & ~NM_STATE_AGAIN;
    if (type == RingType()) {
        // A ring acknowledging agreed sleep leads to waiting for bus sleep; otherwise the node
        // waits tMax_ for the next ring.
        if (SleepAgreement() && (op & NM_OPCODE_SLEEP_ACK)) {
            EnterWaitBusSleep();
        } else {
            if (SleepRequest() && (op & NM_OPCODE_SLEEP_IND))
                SetAgreement(true);
            if (!(status_ & NM_STATUS_WAIT_BUS_SLEEP)) {
                events_ &= static_cast<uint8_t>(~NM_EVENT_ADDRESSED);
                status_ &= static_cast<uint8_t>(~NM_STATUS_LIMPHOME_MARK);
                timer_ = Ticks(tMax_);
                state_ = NM_STATE_NORMAL_RX;
            }
        }
    } else if (type == LimpHomeType()) {
        // A confirmed limp-home frame after a frame received in limp home restarts through reset.
        if (Active() && (events_ & NM_EVENT_MSG_IN_LIMPHOME)) {
            if (state == NM_STATE_LIMPHOME || state == NM_STATE_LIMPHOME_PREP)
                EndBusOffLimpHome();
            state_ = NM_STATE_RESET;
        }
    } else if (type == AliveType()) {
        // An alive frame confirmed in limp home still counts as one unconfirmed transmission.
        if (state == NM_STATE_LIMPHOME || state == NM_STATE_LIMPHOME_PREP)
            counters_ = 0x10;
    }

    if (variant_ == 1) {
        const uint8_t own = OwnNumber();
        if (own <= 31) {
            const uint8_t bit = static_cast<uint8_t>(1u << (own % 8));
            if (IsSelfPresent() != 0)
                presence_[own / 8] |= bit;
            else
                presence_[own / 8] &= static_cast<uint8_t>(~bit);
        }
        SetNodesPresent(presence_[0] || presence_[1] || presence_[2] || presence_[3]);
    }
}

void CCanNmStd::NmGotoMode(int awake)
{
    // 0 asks for sleep; any other value withdraws the request and agreement, which wakes a
    // sleeping node on its next tick.
    if (awake == 0) {
        status_ |= NM_STATUS_SLEEP_REQUEST;
    } else {
        status_ &= static_cast<uint8_t>(~NM_STATUS_SLEEP_REQUEST);
        SetAgreement(false);
    }
}

void CCanNmStd::NmBusOff()
{
    GoOffline();
    const uint8_t state = state_ & ~NM_STATE_AGAIN;
    // An engine that is off does not start a limp home of its own.
    if (state != NM_STATE_OFF) {
        status_ |= NM_STATUS_BUSOFF_LIMPHOME;
        // A node already agreed and asleep or waiting for sleep keeps its state; only the bus-off
        // flag is set.
        const bool asleepAgreed =
            SleepAgreement() && (status_ & (NM_STATUS_BUS_SLEEP | NM_STATUS_WAIT_BUS_SLEEP));
        if (!asleepAgreed) {
            // Only the ring-seen and agreement events survive a bus-off.
            events_ &= NM_EVENT_RING_SEEN_ONCE | NM_EVENT_SLEEP_AGREEMENT;
            txRequest_ = 0;
            counters_ = 0x10;
            // The preparation state keeps its state and timer.
            if (state != NM_STATE_LIMPHOME_PREP) {
                timer_ = Ticks(tError_);
                state_ = NM_STATE_LIMPHOME;
            }
        }
    }
    OnBusOff();
}
