// The window that hosts the bus error list and always fills itself with it:
// tab "错误信息" of the main window.
#pragma once

#include "buserrlistctrl.h"
#include "buslistview.h"

class CBUSErrListView : public CBUSListView<CBUSErrListCtrl, CBUSErrItem, 1401> {
public:
    using CBUSListView::CBUSListView;

    // Adds an error row (any thread, typically the status thread): the list
    // writes its number and time into `row`. Returns the slot, -1 without list.
    int AddErr(CBUSErrItem& row) { return AddRow(row); }
};
