// A network-management node for tests: records every hook it hears, in order,
// and answers the presence questions as told.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cannmstdapp.h"

// A template over the node class, so the same recorder serves both the plain engine and the
// application engine (CCanNmStdApp above).
template <class Base>
class RecordingNodeOf : public Base {
public:
    explicit RecordingNodeOf(uint8_t id)
    {
        this->SetNodeId(id);
        // The node number comes from the constructor argument; the mask is fixed to 0xFF for every
        // recorder.
        this->SetIdMask(0xFF);
    }

    // Note appends each hook name when it is called, so the order of entries is the order of
    // calls, with repeats kept.
    std::vector<std::string> hooks;
    int senderPresent = 0;  // answer of IsSenderPresent
    int selfPresent = 0;    // answer of IsSelfPresent
    // Every source passed to IsSenderPresent, in the order asked and with duplicates, so tests can
    // check which senders were queried.
    std::vector<uint8_t> askedSenders;

    // Returns zero for a hook that was never heard.
    int Count(const std::string& hook) const { return static_cast<int>(std::count(hooks.begin(), hooks.end(), hook)); }

protected:
    void OnFirstAliveConfirmed() override { Note("FirstAliveConfirmed"); }
    void OnFirstRingConfirmed() override { Note("FirstRingConfirmed"); }
    // Hooks that also call Base keep the engine's own behaviour, which is how the application
    // engine still sends its notify codes; the hooks that only record replace the base entirely.
    void OnSleepIndication() override { Note("SleepIndication"); Base::OnSleepIndication(); }
    void OnBusSleep() override { Note("BusSleep"); Base::OnBusSleep(); }
    void OnBusOff() override { Note("BusOff"); }
    void OnBusOffEnd() override { Note("BusOffEnd"); }
    void OnAwake() override { Note("Awake"); Base::OnAwake(); }
    void OnWake() override { Note("Wake"); }
    void OnBeforeBusSleep() override { Note("BeforeBusSleep"); Base::OnBeforeBusSleep(); }
    void OnWaitBusSleep() override { Note("WaitBusSleep"); Base::OnWaitBusSleep(); }
    void OnWaitBusSleepCancel() override { Note("WaitBusSleepCancel"); Base::OnWaitBusSleepCancel(); }
    int IsSenderPresent(uint8_t source) override
    {
        askedSenders.push_back(source);
        return senderPresent;
    }
    int IsSelfPresent() override { return selfPresent; }
    void OnNodesPresent() override { Note("NodesPresent"); }
    void OnNodesAbsent() override { Note("NodesAbsent"); }
    void OnRingStable() override { Note("RingStable"); }
    void OnRingCount() override { Note("RingCount"); }
    void OnAddressedStable() override { Note("AddressedStable"); }

private:
    void Note(const char* name) { hooks.emplace_back(name); }
};

using RecordingNode = RecordingNodeOf<CCanNmStd>;
