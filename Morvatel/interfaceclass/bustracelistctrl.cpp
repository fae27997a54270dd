/*
 * Shows the eight trace columns over a trace store: rows arrive through AddItem and reach the
 * control by the base's refresh tick, cell texts are copied from the store on demand, and each row
 * gets the sent or the received text colour. Unlike the error list, a tick scrolls to the newest
 * row only while autoScroll_ is set.
 */
#include "bustracelistctrl.h"

#include <algorithm>
#include <cstring>

namespace {

const ListColumn kTraceColumns[CBUSTraceListCtrl::kColumnCount] = {
    {"序号", 80},  {"时间", 120},  {"传输方向", 80}, {"帧ID", 100},
    {"帧类型", 100}, {"帧格式", 100}, {"数据长度", 80}, {"数据", 250},
};

}  // namespace

CBUSTraceListCtrl::CBUSTraceListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style)
{
    Create(parent, id, pos, size, style);
}

bool CBUSTraceListCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                               long style)
{
    // Both attributes are filled before the list is created; OnGetItemAttr hands out pointers to
    // these two for every row.
    sentAttr_.SetTextColour(SentTextColour());
    receivedAttr_.SetTextColour(*wxBLACK);
    return CreateList(parent, id, pos, size, style, kTraceColumns, kColumnCount);
}

int CBUSTraceListCtrl::AddItem(CBUSTraceItem& row)
{
    bool wrapped = false;
    const int slot = store_.AddItem(row, &wrapped);
    NoteRowAdded(wrapped);
    return slot;
}

void CBUSTraceListCtrl::Clear()
{
    store_.Clear();
    NoteCleared();
}

int CBUSTraceListCtrl::GetCount() const
{
    return store_.GetCount();
}

int CBUSTraceListCtrl::GetItem(int index, CBUSTraceItem& out) const
{
    return store_.GetItem(index, out);
}

void CBUSTraceListCtrl::ResetItems()
{
    store_.ResetItems();
    Refresh();
}

void CBUSTraceListCtrl::AfterPublish(int count)
{
    if (count > 0 && autoScroll_)
        EnsureVisible(count - 1);
}

wxString CBUSTraceListCtrl::OnGetItemText(long item, long column) const
{
    if (column < 0 || column >= kColumnCount)
        return wxString();
    // Copy the cell under the store's lock, convert after it.
    char cell[32];
    // At most 32 bytes are kept per cell; a row the visitor does not reach leaves n at 0 and an
    // empty cell.
    std::size_t n = 0;
    store_.VisitItem(static_cast<int>(item), [&](const CBUSTraceItem& r) {
        std::string_view s;
        switch (column) {
        case 0: s = r.Index; break;
        case 1: s = r.Time; break;
        case 2: s = r.Direction; break;
        case 3: s = r.Id; break;
        case 4: s = r.Type; break;
        case 5: s = r.Format; break;
        case 6: s = r.Dlc; break;
        default: s = r.Data; break;
        }
        n = std::min(s.size(), sizeof cell);
        std::memcpy(cell, s.data(), n);
    });
    return wxString::FromUTF8(cell, n);
}

wxColour CBUSTraceListCtrl::GetRowTextColour(long item) const
{
    // Reads the colour through OnGetItemAttr, so it matches what the list draws.
    return OnGetItemAttr(item)->GetTextColour();
}

wxItemAttr* CBUSTraceListCtrl::OnGetItemAttr(long item) const
{
    bool sent = false;
    // A row the visitor does not reach stays false and is drawn as received, in black.
    store_.VisitItem(static_cast<int>(item), [&](const CBUSTraceItem& r) { sent = r.Sent != 0; });
    return sent ? &sentAttr_ : &receivedAttr_;
}
