/*
 * Forwards the trace view's calls to the one virtual list control it creates and sizes to fill the
 * panel. Each forwarding method checks list_ first, so a view whose list could not be created
 * answers -1 or 0 and ignores the other calls.
 */
#include "bustracelistview.h"

#include <wx/log.h>
#include <wx/sizer.h>

CBUSTraceListView::CBUSTraceListView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style)
{
    Create(parent, id, pos, size, style);
}

bool CBUSTraceListView::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                               long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style))
        return false;
    auto* list = new CBUSTraceListCtrl;
    if (!list->Create(this, kListId, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)) {
        delete list;
        wxLogDebug("Warning: couldn't create virtual list control for view.\n");
        return false;
    }
    // list_ is set only after the list was created, so on failure it stays null and every
    // forwarding method falls back.
    list_ = list;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list_, 1, wxEXPAND);
    SetSizer(sizer);
    Layout();
    return true;
}

int CBUSTraceListView::AddTrace(CBUSTraceItem& row)
{
    return list_ ? list_->AddItem(row) : -1;
}

void CBUSTraceListView::Clear()
{
    if (list_)
        list_->Clear();
}

int CBUSTraceListView::GetItem(int index, CBUSTraceItem& out) const
{
    return list_ ? list_->GetItem(index, out) : -1;
}

int CBUSTraceListView::GetCount() const
{
    return list_ ? list_->GetCount() : 0;
}

void CBUSTraceListView::SetAutoScroll(bool on)
{
    if (!list_)
        return;
    list_->SetAutoScrollFlag(on);
    // Only switching off scrolls at once, to the last row; switching on just sets the flag for the
    // next tick with new rows.
    if (!on)
        list_->EnsureLastVisible();
}

void CBUSTraceListView::EnsureLastVisible()
{
    if (list_)
        list_->EnsureLastVisible();
}
