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

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tracestore.h"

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

    // Publishes the count without scrolling and lays the rows out for it.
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
    void LayOutRows();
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

// A list over a store of `Capacity` rows of type Row (CBUSTraceItem,
// CBUSErrItem): adding, clearing, reading back and the cell texts. Row gives
// its column texts through Row::Text(column) (kTextCount columns).
template <class Row, int Capacity>
class CBUSRowListCtrl : public CBUSListCtrlBase {
public:
    using RowStore = CRowStore<Row, Capacity>;
    static constexpr int kMaxRows = Capacity;
    static constexpr int kColumnCount = Row::kTextCount;

    // Stamps Index and Time into `row`, stores a copy and returns its slot
    // (0..kMaxRows-1). A full list starts over: the row goes to slot 0 as
    // row 0. Any thread; never waits for the user-interface thread.
    int AddItem(Row& row)
    {
        bool wrapped = false;
        const int slot = store_.AddItem(row, &wrapped);
        NoteRowAdded(wrapped);
        return slot;
    }

    // Empties the list (user-interface thread).
    virtual void Clear()
    {
        store_.Clear();
        NoteCleared();
    }
    // Rows in the list (any thread).
    virtual int GetCount() const { return store_.GetCount(); }

    // Copies row `index` into `out` and returns index; -1 (and `out`
    // untouched) when index is outside 0..count-1. Any thread.
    int GetItem(int index, Row& out) const { return store_.GetItem(index, out); }
    using wxListCtrl::GetItem;

    // Blanks the texts of the stored rows.
    void ResetItems()
    {
        store_.ResetItems();
        Refresh();
    }

    // The text a cell shows.
    wxString GetCellText(long item, long column) const { return OnGetItemText(item, column); }

    RowStore& Store() { return store_; }
    const RowStore& Store() const { return store_; }

protected:
    wxString OnGetItemText(long item, long column) const override
    {
        if (column < 0 || column >= kColumnCount)
            return wxString();
        // Copy the cell under the store's lock, convert after it.
        char cell[256];
        std::size_t n = 0;
        store_.VisitItem(static_cast<int>(item), [&](const Row& r) {
            const std::string_view s = r.Text(static_cast<int>(column));
            n = std::min(s.size(), sizeof cell);
            std::memcpy(cell, s.data(), n);
        });
        return wxString::FromUTF8(cell, n);
    }

    int StoreCount() const override { return store_.GetCount(); }
    uint32_t StoreGeneration() const override { return store_.Generation(); }
    int StoreFind(int start, std::string_view prefix) const override { return store_.FindIndexPrefix(start, prefix); }

    RowStore store_;
};
