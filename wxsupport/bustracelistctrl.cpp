/*
 * Builds the live trace list over the trace store. Rows of sent frames are drawn in blue and all
 * others in black, through two attributes shared by every row. After a tick publishes new rows,
 * the list scrolls to the newest one only while auto-scroll is on.
 */
#include "bustracelistctrl.h"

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
    sentAttr_.SetTextColour(SentTextColour());
    receivedAttr_.SetTextColour(*wxBLACK);
    return CreateList(parent, id, pos, size, style, kTraceColumns, kColumnCount);
}

void CBUSTraceListCtrl::AfterPublish(int count)
{
    if (count > 0 && autoScroll_)
        EnsureVisible(count - 1);
}

wxColour CBUSTraceListCtrl::GetRowTextColour(long item) const
{
    return OnGetItemAttr(item)->GetTextColour();
}

wxItemAttr* CBUSTraceListCtrl::OnGetItemAttr(long item) const
{
    bool sent = false;
    // Reads the Sent flag through the store's visitor; a row the visitor never reaches keeps sent
    // false and is drawn black.
    store_.VisitItem(static_cast<int>(item), [&](const CBUSTraceItem& r) { sent = r.Sent != 0; });
    return sent ? &sentAttr_ : &receivedAttr_;
}
