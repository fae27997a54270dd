// The bus error list: a virtual report list over the 10,000-row error store.
// Rows come from the status thread (AddItem from any thread, never waiting for
// the user-interface thread); the list always follows the newest row.
#pragma once

#include "buserritem.h"
#include "buslistctrlbase.h"
#include "tracestore.h"

class CBUSErrListCtrl : public CBUSListCtrlBase {
public:
    static constexpr int kMaxRows = CErrStore::kCapacity;  // 10,000
    static constexpr int kColumnCount = 5;

    CBUSErrListCtrl() = default;
    CBUSErrListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = 0);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // Stamps Index and Time into `row`, stores a copy and returns its slot
    // (0..9,999); a full list starts over with this row as row 0.
    int AddItem(CBUSErrItem& row);

    virtual void Clear();
    virtual int GetCount() const;

    // Copies row `index` into `out`; -1 outside 0..count-1.
    int GetItem(int index, CBUSErrItem& out) const;
    using wxListCtrl::GetItem;

    void ResetItems();

    wxString GetCellText(long item, long column) const { return OnGetItemText(item, column); }

    CErrStore& Store() { return store_; }
    const CErrStore& Store() const { return store_; }

protected:
    wxString OnGetItemText(long item, long column) const override;

    int StoreCount() const override { return store_.GetCount(); }
    uint32_t StoreGeneration() const override { return store_.Generation(); }
    int StoreFind(int start, std::string_view prefix) const override
    {
        return store_.FindIndexPrefix(start, prefix);
    }
    void AfterPublish(int count) override;

private:
    CErrStore store_;
};
