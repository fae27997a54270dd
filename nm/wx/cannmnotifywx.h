// Hands the notifications of a CCanNmStdApp to a wx event handler.
//
// Each notification becomes an EVT_NM_NOTIFY event (a wxThreadEvent whose
// GetInt() is the code: 1 sleep indication received, 2 bus sleep) queued to
// the handler with wxQueueEvent, so the engine may run on any thread and never
// waits for the user-interface thread.
//
// The handler may go away first. The poster stops posting when the handler is
// destroyed, when Detach is called and when the poster itself is destroyed;
// the callable from Notifier() stays safe to call after all of these and then
// posts nothing. Create and destroy the poster on the user-interface thread.
// When the engine runs on a worker thread, let the poster go before the
// handler (a member of the handler's own class does that: members are
// destroyed before the handler's base), so that no post can meet a handler in
// the middle of its destruction.
//
//     CNmNotifyPoster poster(frame);
//     frame->Bind(EVT_NM_NOTIFY, [](wxThreadEvent& e) { ... e.GetInt() ... });
//     node.NmStart(poster.Notifier());
#pragma once

#include <wx/event.h>
#include <wx/tracker.h>

#include <memory>
#include <mutex>

#include "cannmstdapp.h"

wxDECLARE_EVENT(EVT_NM_NOTIFY, wxThreadEvent);

class CNmNotifyPoster : private wxTrackerNode {
public:
    explicit CNmNotifyPoster(wxEvtHandler* handler);
    ~CNmNotifyPoster() override;
    CNmNotifyPoster(const CNmNotifyPoster&) = delete;
    CNmNotifyPoster& operator=(const CNmNotifyPoster&) = delete;

    // The notify target for CCanNmStdApp::NmStart.
    CCanNmStdApp::NotifyFn Notifier() const;

    // No further posts. Idempotent.
    void Detach();

private:
    struct Link {
        std::mutex lock;
        wxEvtHandler* handler = nullptr;
    };

    void OnObjectDestroy() override;

    std::shared_ptr<Link> link_;
    wxEvtHandler* tracked_ = nullptr;  // the handler this poster is registered with
};
