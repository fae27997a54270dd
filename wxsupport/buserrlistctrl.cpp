/*
 * Builds the bus error list as a virtual report list with five fixed columns, and scrolls to the
 * newest row whenever a refresh tick publishes new rows.
 */
#include "buserrlistctrl.h"

namespace {

// The array is sized by the row type's text count, so each caption matches the row text of the
// same column.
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

void CBUSErrListCtrl::AfterPublish(int count)
{
    // The error list always follows the newest row.
    if (count > 0)
        EnsureVisible(count - 1);
}
