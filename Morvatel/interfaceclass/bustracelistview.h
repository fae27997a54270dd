// The window that hosts the trace list and always fills itself with it: tab
// "数据跟踪" of the main window and, on its own, the trace of the demo program.
// The trace-saving threads read rows and column captions through it.
#pragma once

#include <wx/panel.h>

#include "bustracelistctrl.h"

class CBUSTraceListView : public wxPanel {
public:
    static constexpr wxWindowID kListId = 1400;

    CBUSTraceListView() = default;
    // Creates the view and its list; check GetListCtrl() for null when
    // creation may fail, or use Create.
    CBUSTraceListView(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxBORDER_NONE);
    // False when the view or its list could not be created.
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxBORDER_NONE);

    // Adds a row (any thread; the list writes its number and time into
    // `row`); returns the slot, -1 when the view has no list.
    int AddTrace(CBUSTraceItem& row);
    // Empties the list (user-interface thread).
    void Clear();
    // Copies row `index` into `out` and returns index; -1 outside 0..count-1.
    int GetItem(int index, CBUSTraceItem& out) const;
    int GetCount() const;
    CBUSTraceListCtrl* GetListCtrl() const { return list_; }

    // Switching off publishes the current count at once, without scrolling,
    // and shows the last row; switching on takes effect with the next rows.
    // User-interface thread.
    void SetAutoScroll(bool on);
    int GetColumnCount() const { return CBUSTraceListCtrl::kColumnCount; }
    // Shows the last row when there is one (user-interface thread).
    void EnsureLastVisible();

private:
    CBUSTraceListCtrl* list_ = nullptr;
};
