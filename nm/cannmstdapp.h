// Network-management engine bound to an application: it tells a notify target
// when a sleep indication arrives and when the node enters bus sleep, and it
// supplies the data of variant 1 alive messages.
//
// The notify target is a plain callable that receives the code
// (NM_NOTIFY_SLEEP_INDICATION or NM_NOTIFY_BUS_SLEEP). It runs on the thread
// that drives the engine; a window program hands it on with the poster of
// nm/wx/cannmnotifywx.h, which never waits for the user-interface thread. An
// empty target means no notification.
#pragma once

#include <cstdint>
#include <functional>

#include "cannmstd.h"

class CCanNmStdApp : public CCanNmStd {
public:
    using NotifyFn = std::function<void(int code)>;

    enum : int {
        NM_NOTIFY_SLEEP_INDICATION = 1,  // a received NM message had the sleep indication
        NM_NOTIFY_BUS_SLEEP = 2,         // the node entered bus sleep
    };

    // Application flags.
    enum : uint8_t {
        NM_APP_BUS_SLEEP_DUE = 0x01,  // the bus-sleep notification is due
    };

    // Stores the notify target, clears the application flags and starts the
    // engine as an active node (NmInit(NM_START_ACTIVE)).
    void NmStart(NotifyFn notify);

    uint8_t GetAppFlags() const { return appFlags_; }

protected:
    void OnSleepIndication() override;
    void OnBusSleep() override;
    void OnBeforeBusSleep() override;
    void GetAliveData(uint8_t data[4]) override;

    // The data of variant 1 alive messages; cleared when bus sleep is entered.
    uint8_t appData_[4] = {};

private:
    void Notify(int code);

    uint8_t appFlags_ = 0;
    NotifyFn notify_;
};
