/*
 * Wraps one CBUSErrListCtrl in a panel whose vertical sizer stretches it over the whole panel;
 * every forwarder checks list_, so before Create or after a failed one, adds return -1, counts 0
 * and the rest do nothing.
 */
#include "buserrlistview.h"

#include <wx/log.h>
#include <wx/sizer.h>

CBUSErrListView::CBUSErrListView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                 long style)
{
    Create(parent, id, pos, size, style);
}

bool CBUSErrListView::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                             long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style))
        return false;
    auto* list = new CBUSErrListCtrl;
    // A list that fails to create is deleted here and list_ stays null, leaving the panel empty.
    if (!list->Create(this, kListId, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)) {
        delete list;
        wxLogDebug("Warning: couldn't create virtual list control for view.\n");
        return false;
    }
    list_ = list;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 with wxEXPAND makes the list take all the height and width.
    sizer->Add(list_, 1, wxEXPAND);
    SetSizer(sizer);
    Layout();
    return true;
}

int CBUSErrListView::AddErr(CBUSErrItem& row)
{
    return list_ ? list_->AddItem(row) : -1;
}

void CBUSErrListView::Clear()
{
    if (list_)
        list_->Clear();
}

int CBUSErrListView::GetItem(int index, CBUSErrItem& out) const
{
    return list_ ? list_->GetItem(index, out) : -1;
}

int CBUSErrListView::GetCount() const
{
    return list_ ? list_->GetCount() : 0;
}

void CBUSErrListView::EnsureLastVisible()
{
    if (list_)
        list_->EnsureLastVisible();
}
