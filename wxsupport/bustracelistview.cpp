/*
 * Forwards the auto-scroll switch to the list, catching it up when turned off.
 */
#include "bustracelistview.h"

void CBUSTraceListView::SetAutoScroll(bool on)
{
    if (!list_)
        return;
    list_->SetAutoScrollFlag(on);
    if (!on)
        list_->EnsureLastVisible();
}
