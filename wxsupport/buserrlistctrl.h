// The bus error list: a virtual report list over the 10,000-row error store.
// Rows come from the status thread (AddItem from any thread, never waiting for
// the user-interface thread); the list always follows the newest row.
#pragma once

#include "buserritem.h"
#include "buslistctrlbase.h"
#include "tracestore.h"

class CBUSErrListCtrl : public CBUSRowListCtrl<CBUSErrItem, CErrStore::kCapacity> {
public:
    CBUSErrListCtrl() = default;
    CBUSErrListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = 0);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

protected:
    void AfterPublish(int count) override;
};
