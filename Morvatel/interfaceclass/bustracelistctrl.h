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

class CBUSTraceListCtrl : public CBUSListCtrlBase {
public:
    static constexpr int kMaxRows = CTraceStore::kCapacity;  // 60,000
    static constexpr int kColumnCount = 8;

    static wxColour SentTextColour() { return wxColour(0, 0, 225); }

    // Two-phase creation: construct, then Create (false when the window
    // could not be made).
    CBUSTraceListCtrl() = default;
    CBUSTraceListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // Stamps Index and Time into `row`, stores a copy and returns its slot
    // (0..59,999). A full list starts over: the row goes to slot 0 as row 0.
    // Any thread; never waits for the user-interface thread.
    int AddItem(CBUSTraceItem& row);

    // Empties the list (user-interface thread).
    virtual void Clear();
    // Rows in the list (any thread).
    virtual int GetCount() const;

    // Copies row `index` into `out` and returns index; -1 (and `out`
    // untouched) when index is outside 0..count-1. Any thread.
    int GetItem(int index, CBUSTraceItem& out) const;
    using wxListCtrl::GetItem;

    // Blanks the texts of the stored rows.
    void ResetItems();

    // Auto-scroll: each tick with new rows scrolls to the newest one.
    void SetAutoScrollFlag(bool on) { autoScroll_ = on; }
    bool GetAutoScrollFlag() const { return autoScroll_; }

    // The colour a row's text is drawn in.
    wxColour GetRowTextColour(long item) const;
    // The text a cell shows.
    wxString GetCellText(long item, long column) const { return OnGetItemText(item, column); }

    CTraceStore& Store() { return store_; }
    const CTraceStore& Store() const { return store_; }

protected:
    wxString OnGetItemText(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

    int StoreCount() const override { return store_.GetCount(); }
    uint32_t StoreGeneration() const override { return store_.Generation(); }
    int StoreFind(int start, std::string_view prefix) const override
    {
        return store_.FindIndexPrefix(start, prefix);
    }
    void AfterPublish(int count) override;

private:
    CTraceStore store_;
    std::atomic<bool> autoScroll_{true};
    mutable wxItemAttr sentAttr_;
    mutable wxItemAttr receivedAttr_;
};
