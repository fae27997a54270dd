/*
 * Hands two engine events to the notify target: a sleep indication is passed on at once, while the
 * bus-sleep notice is armed in OnBeforeBusSleep and sent from OnBusSleep, which also clears the
 * alive data.
 */
#include "cannmstdapp.h"

void CCanNmStdApp::NmStart(NotifyFn notify)
{
    notify_ = std::move(notify);
    appFlags_ = 0;
    NmInit(NM_START_ACTIVE);
}

void CCanNmStdApp::Notify(int code)
{
    if (notify_)
        notify_(code);
}

void CCanNmStdApp::OnSleepIndication()
{
    Notify(NM_NOTIFY_SLEEP_INDICATION);
}

void CCanNmStdApp::OnBeforeBusSleep()
{
    appFlags_ |= NM_APP_BUS_SLEEP_DUE;
}

void CCanNmStdApp::OnBusSleep()
{
    CCanNmStd::OnBusSleep();
    // Only a sleep announced through OnBeforeBusSleep notifies, and clearing the flag keeps it to
    // one notice per entry.
    if (appFlags_ & NM_APP_BUS_SLEEP_DUE) {
        appFlags_ &= static_cast<uint8_t>(~NM_APP_BUS_SLEEP_DUE);
        for (uint8_t& b : appData_)
            b = 0;
        Notify(NM_NOTIFY_BUS_SLEEP);
    }
}

void CCanNmStdApp::GetAliveData(uint8_t data[4])
{
    for (int i = 0; i < 4; ++i)
        data[i] = appData_[i];
}
