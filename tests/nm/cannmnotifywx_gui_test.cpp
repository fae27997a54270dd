// The wx poster of the engine's notifications: codes arrive as events on the
// user-interface thread, also from a worker thread, and a handler that is gone
// gets nothing.
#include <gtest/gtest.h>
#include <wx/event.h>

#include <memory>
#include <thread>
#include <vector>

#include "cannmnotifywx.h"
#include "wxtest.h"

namespace {

struct Listener : wxEvtHandler {
    std::vector<int> codes;
    Listener()
    {
        Bind(EVT_NM_NOTIFY, [this](wxThreadEvent& e) { codes.push_back(e.GetInt()); });
    }
};

tCanMsg SleepIndication()
{
    tCanMsg f{};
    f.ID = 0x403;
    f.DLC = 8;
    f.Data[0] = 5;
    f.Data[1] = 0x12;  // ring with the sleep indication
    return f;
}

void Start(CCanNmStdApp& node, CCanNmStdApp::NotifyFn notify)
{
    node.SetNodeId(5);
    node.SetIdMask(0xFF);
    node.NmStart(std::move(notify));
}

TEST(NmNotifyPoster, CodesArriveAsEvents)
{
    Listener listener;
    CNmNotifyPoster poster(&listener);
    CCanNmStdApp node;
    Start(node, poster.Notifier());
    node.NmTick();
    node.NmReceive(SleepIndication());
    node.NmInit(CCanNmStd::NM_START_BUS_SLEEP);
    EXPECT_TRUE(listener.codes.empty());  // queued, not called
    EXPECT_TRUE(wxtest::PumpUntil([&] { return listener.codes.size() == 2; }));
    EXPECT_EQ(listener.codes, (std::vector<int>{1, 2}));
}

TEST(NmNotifyPoster, FromAWorkerThread)
{
    Listener listener;
    CNmNotifyPoster poster(&listener);
    CCanNmStdApp node;
    Start(node, poster.Notifier());
    std::thread worker([&] {
        node.NmTick();
        for (int i = 0; i < 100; ++i)
            node.NmReceive(SleepIndication());
    });
    worker.join();
    EXPECT_TRUE(wxtest::PumpUntil([&] { return listener.codes.size() == 100; }));
}

TEST(NmNotifyPoster, NothingReachesAHandlerThatIsGone)
{
    CCanNmStdApp node;
    {
        auto listener = std::make_unique<Listener>();
        CNmNotifyPoster poster(listener.get());
        Start(node, poster.Notifier());
        listener.reset();  // the handler goes first
        node.NmTick();
        node.NmReceive(SleepIndication());
    }
    node.NmReceive(SleepIndication());  // and the poster is gone too
    node.NmInit(CCanNmStd::NM_START_BUS_SLEEP);
    wxtest::PumpFor(50);

    Listener listener;
    {
        CNmNotifyPoster poster(&listener);
        Start(node, poster.Notifier());
        poster.Detach();
        node.NmTick();
        node.NmReceive(SleepIndication());
    }
    wxtest::PumpFor(50);
    EXPECT_TRUE(listener.codes.empty());
}

}  // namespace
