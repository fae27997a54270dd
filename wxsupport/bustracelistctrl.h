// The live trace list: a virtual report list over the 60,000-row trace store.
//
// AddItem may be called from any thread (receive thread, send paths, timer
// callbacks); everything else from the user-interface thread. The control asks
// for the texts of the visible cells only; rows of sent frames are drawn in
// blue.
#pragma once

#include "buslistctrlbase.h"
#include "bustraceitem.h"
#include "tracestore.h"

class CBUSTraceListCtrl : public CBUSRowListCtrl<CBUSTraceItem, CTraceStore::kCapacity> {
public:
    static wxColour SentTextColour() { return wxColour(0, 0, 225); }

    // Two-phase creation: construct, then Create (false when the window
    // could not be made).
    CBUSTraceListCtrl() = default;
    CBUSTraceListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // Auto-scroll: each tick with new rows scrolls to the newest one.
    void SetAutoScrollFlag(bool on) { autoScroll_ = on; }
    bool GetAutoScrollFlag() const { return autoScroll_; }

    // The colour a row's text is drawn in.
    wxColour GetRowTextColour(long item) const;

protected:
    wxItemAttr* OnGetItemAttr(long item) const override;
    void AfterPublish(int count) override;

private:
    std::atomic<bool> autoScroll_{true};
    mutable wxItemAttr sentAttr_;
    mutable wxItemAttr receivedAttr_;
};
