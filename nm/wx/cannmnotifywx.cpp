/*
 * Queues each notify code to a wx handler as an EVT_NM_NOTIFY event; the callable shares the
 * poster's Link, so it outlives the poster, and the Link's mutex keeps clearing the handler and
 * posting apart.
 */
#include "cannmnotifywx.h"

wxDEFINE_EVENT(EVT_NM_NOTIFY, wxThreadEvent);

CNmNotifyPoster::CNmNotifyPoster(wxEvtHandler* handler)
    : link_(std::make_shared<Link>()), tracked_(handler)
{
    link_->handler = handler;
    // Registers with the handler so that its destruction calls OnObjectDestroy.
    if (tracked_)
        tracked_->AddNode(this);
}

CNmNotifyPoster::~CNmNotifyPoster()
{
    Detach();
}

void CNmNotifyPoster::Detach()
{
    {
        std::lock_guard<std::mutex> hold(link_->lock);
        link_->handler = nullptr;
    }
    if (tracked_) {
        tracked_->RemoveNode(this);
        tracked_ = nullptr;
    }
}

// The handler is being destroyed: it has already dropped this node.
void CNmNotifyPoster::OnObjectDestroy()
{
    std::lock_guard<std::mutex> hold(link_->lock);
    link_->handler = nullptr;
    tracked_ = nullptr;
}

CCanNmStdApp::NotifyFn CNmNotifyPoster::Notifier() const
{
    return [link = link_](int code) {
        std::lock_guard<std::mutex> hold(link->lock);
        // Null after Detach or after the poster or handler is destroyed, so nothing is posted.
        if (!link->handler)
            return;
        auto* event = new wxThreadEvent(EVT_NM_NOTIFY);
        event->SetInt(code);
        wxQueueEvent(link->handler, event);
    };
}
