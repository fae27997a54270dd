// A window that hosts one list control (trace or error list) under a fixed
// control id and always fills itself with it.
#pragma once

#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>

template <class ListCtrl, class Row, wxWindowID ListId>
class CBUSListView : public wxPanel {
public:
    static constexpr wxWindowID kListId = ListId;

    CBUSListView() = default;
    // Creates the view and its list; check GetListCtrl() for null when
    // creation may fail, or use Create.
    CBUSListView(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxBORDER_NONE)
    {
        Create(parent, id, pos, size, style);
    }

    // False when the view or its list could not be created.
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxBORDER_NONE)
    {
        if (!wxPanel::Create(parent, id, pos, size, style))
            return false;
        auto* list = new ListCtrl;
        if (!list->Create(this, kListId, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)) {
            delete list;
            wxLogDebug("Warning: couldn't create virtual list control for view.\n");
            return false;
        }
        list_ = list;
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(list_, 1, wxEXPAND);
        SetSizer(sizer);
        Layout();
        return true;
    }

    // Empties the list (user-interface thread).
    void Clear()
    {
        if (list_)
            list_->Clear();
    }
    // Copies row `index` into `out` and returns index; -1 outside 0..count-1.
    int GetItem(int index, Row& out) const { return list_ ? list_->GetItem(index, out) : -1; }
    int GetCount() const { return list_ ? list_->GetCount() : 0; }
    ListCtrl* GetListCtrl() const { return list_; }
    // Shows the last row when there is one (user-interface thread).
    void EnsureLastVisible()
    {
        if (list_)
            list_->EnsureLastVisible();
    }

protected:
    // Adds a row (any thread; the list writes its number and time into
    // `row`); returns the slot, -1 when the view has no list.
    int AddRow(Row& row) { return list_ ? list_->AddItem(row) : -1; }

    ListCtrl* list_ = nullptr;
};
