/*
 * Binds the five error columns and a CErrStore to the shared list base: AddItem stores a row and
 * tells the base whether the store wrapped, the base's refresh tick publishes the count and calls
 * AfterPublish, and OnGetItemText reads each cell from the store on demand.
 */
#include "buserrlistctrl.h"

#include <algorithm>
#include <cstring>

namespace {

const ListColumn kErrColumns[CBUSErrListCtrl::kColumnCount] = {
    {"序号", 80}, {"时间", 120}, {"错误类型", 100}, {"错误级别", 100}, {"错误说明", 300},
};

}  // namespace

CBUSErrListCtrl::CBUSErrListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                 long style)
{
    Create(parent, id, pos, size, style);
}

bool CBUSErrListCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                             long style)
{
    return CreateList(parent, id, pos, size, style, kErrColumns, kColumnCount);
}

int CBUSErrListCtrl::AddItem(CBUSErrItem& row)
{
    bool wrapped = false;
    // The wrapped flag lets the base post a reset when a full store starts over at row 0.
    const int slot = store_.AddItem(row, &wrapped);
    NoteRowAdded(wrapped);
    return slot;
}

void CBUSErrListCtrl::Clear()
{
    store_.Clear();
    NoteCleared();
}

int CBUSErrListCtrl::GetCount() const
{
    return store_.GetCount();
}

int CBUSErrListCtrl::GetItem(int index, CBUSErrItem& out) const
{
    return store_.GetItem(index, out);
}

void CBUSErrListCtrl::ResetItems()
{
    store_.ResetItems();
    Refresh();
}

void CBUSErrListCtrl::AfterPublish(int count)
{
    // The error list always follows the newest row and repaints.
    Refresh();
    if (count > 0)
        EnsureVisible(count - 1);
}

wxString CBUSErrListCtrl::OnGetItemText(long item, long column) const
{
    if (column < 0 || column >= kColumnCount)
        return wxString();
    // A cell longer than the 64-byte buffer is cut to 64 bytes; when the visitor is not called for
    // the row, n stays 0 and the cell is empty.
    char cell[64];
    std::size_t n = 0;
    store_.VisitItem(static_cast<int>(item), [&](const CBUSErrItem& r) {
        std::string_view s;
        switch (column) {
        case 0: s = r.Index; break;
        case 1: s = r.Time; break;
        case 2: s = r.ErrType; break;
        case 3: s = r.ErrLevel; break;
        default: s = r.ErrText; break;
        }
        n = std::min(s.size(), sizeof cell);
        std::memcpy(cell, s.data(), n);
    });
    return wxString::FromUTF8(cell, n);
}
