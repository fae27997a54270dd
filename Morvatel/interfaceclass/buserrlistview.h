// The window that hosts the bus error list and always fills itself with it:
// tab "错误信息" of the main window.
#pragma once

#include <wx/panel.h>

#include "buserrlistctrl.h"

class CBUSErrListView : public wxPanel {
public:
    static constexpr wxWindowID kListId = 1401;

    CBUSErrListView() = default;
    CBUSErrListView(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxBORDER_NONE);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxBORDER_NONE);

    // Adds an error row (any thread, typically the status thread): the list
    // writes its number and time into `row`. Returns the slot, -1 without list.
    int AddErr(CBUSErrItem& row);
    void Clear();
    int GetItem(int index, CBUSErrItem& out) const;
    int GetCount() const;
    CBUSErrListCtrl* GetListCtrl() const { return list_; }
    void EnsureLastVisible();

private:
    CBUSErrListCtrl* list_ = nullptr;
};
