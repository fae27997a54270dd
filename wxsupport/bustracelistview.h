// The window that hosts the trace list and always fills itself with it: tab
// "数据跟踪" of the main window and, on its own, the trace of the demo program.
// The trace-saving threads read rows and column captions through it.
#pragma once

#include "buslistview.h"
#include "bustracelistctrl.h"

class CBUSTraceListView : public CBUSListView<CBUSTraceListCtrl, CBUSTraceItem, 1400> {
public:
    using CBUSListView::CBUSListView;

    // Adds a row (any thread; the list writes its number and time into
    // `row`); returns the slot, -1 when the view has no list.
    int AddTrace(CBUSTraceItem& row) { return AddRow(row); }

    // Switching off publishes the current count at once, without scrolling,
    // and shows the last row; switching on takes effect with the next rows.
    // User-interface thread.
    void SetAutoScroll(bool on);
    int GetColumnCount() const { return CBUSTraceListCtrl::kColumnCount; }
};
