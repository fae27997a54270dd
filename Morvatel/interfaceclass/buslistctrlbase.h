// Common behaviour of the trace list and the bus error list: a virtual report
// list over a row store, refreshed by its own 50 ms timer.
//
// Rows are counted in by the store (any thread). The control learns of them
// only on the user-interface thread: the first row after a quiet period posts
// the start of the refresh timer, a wrap of the store posts a reset, and each
// tick publishes the store's count as the control's item count. No thread but
// the user-interface thread touches the control, and no producer waits for it.
//
// A window using a list must stop every thread that adds to it before the
// list is destroyed.
#pragma once

#include <wx/listctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdint>
#include <string_view>

struct ListColumn {
    const char* caption;  // UTF-8
    int width;            // pixels
};

class CBUSListCtrlBase : public wxListCtrl {
public:
    static constexpr int kRefreshMs = 50;

    // The background every list is drawn on.
    static wxColour BackgroundColour() { return wxColour(228, 236, 243); }

    // One tick of the refresh timer (user-interface thread). Public so that
    // tests and benchmarks can drive it without waiting for the timer.
    void RefreshTick();

    bool IsRefreshTimerRunning() const { return refreshTimer_.IsRunning(); }
    // The item count last given to the control.
    int GetPublishedCount() const { return published_; }

    // Type-ahead search on the row-number column: the first row from `start`
    // on (wrapping to row 0) whose number begins with `text`, ignoring case;
    // -1 when none.
    long FindIndexPrefix(long start, const wxString& text) const;

    // Gives the control the store's count now (without scrolling) and makes
    // the last row visible when there is one (user-interface thread).
    void EnsureLastVisible();

protected:
    CBUSListCtrlBase();
    ~CBUSListCtrlBase() override;

    bool CreateList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                    const ListColumn* columns, int columnCount);

    // Call after the store took a row, from the adding thread.
    void NoteRowAdded(bool wrapped);
    // Call after the store was emptied, on the user-interface thread.
    void NoteCleared();

    // Publishes the count without scrolling.
    void PublishCount(int count);

    virtual int StoreCount() const = 0;
    virtual uint32_t StoreGeneration() const = 0;
    virtual int StoreFind(int start, std::string_view prefix) const = 0;
    // What a tick does after it published a new count.
    virtual void AfterPublish(int count) = 0;

private:
    void StartRefreshTimer();
    void OnStoreRestarted();
    bool SyncGeneration();
    void OnTimer(wxTimerEvent& event);
    void OnMainChar(wxKeyEvent& event);

    wxTimer refreshTimer_;
    // Set by the first producer after a quiet period; cleared by the tick that
    // stops the timer.
    std::atomic<bool> refreshing_{false};
    int published_ = 0;
    uint32_t publishedGeneration_ = 0;

    wxString findPrefix_;
    wxLongLong lastFindKeyMs_ = 0;
};
