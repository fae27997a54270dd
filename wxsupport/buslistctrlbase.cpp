#include "buslistctrlbase.h"

#include <wx/settings.h>
#include <wx/utils.h>

namespace {
constexpr int kRefreshTimerId = 1;
// Keys typed within this time extend the type-ahead text.
constexpr long kFindKeyGapMs = 1000;
}  // namespace

CBUSListCtrlBase::CBUSListCtrlBase() : refreshTimer_(this, kRefreshTimerId) {}

CBUSListCtrlBase::~CBUSListCtrlBase()
{
    refreshTimer_.Stop();
}

bool CBUSListCtrlBase::CreateList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                  long style, const ListColumn* columns, int columnCount)
{
    // Always a virtual report list; no label editing, no other view type.
    style &= ~(wxLC_MASK_TYPE | wxLC_EDIT_LABELS);
    style |= wxLC_REPORT | wxLC_VIRTUAL;
    if (!wxListCtrl::Create(parent, id, pos, size, style))
        return false;

    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    SetBackgroundColour(BackgroundColour());
    for (int i = 0; i < columnCount; ++i)
        AppendColumn(wxString::FromUTF8(columns[i].caption), wxLIST_FORMAT_LEFT, columns[i].width);
    SetItemCount(0);

    Bind(wxEVT_TIMER, &CBUSListCtrlBase::OnTimer, this, kRefreshTimerId);
    // Keys reach the inner item window of the generic list, not the list
    // itself; the header window never has the focus.
    for (wxWindow* child : GetChildren())
        child->Bind(wxEVT_CHAR, &CBUSListCtrlBase::OnMainChar, this);
    return true;
}

void CBUSListCtrlBase::NoteRowAdded(bool wrapped)
{
    // Any thread: only post to the user-interface thread, never wait for it.
    if (wrapped)
        CallAfter(&CBUSListCtrlBase::OnStoreRestarted);
    if (!refreshing_.exchange(true))
        CallAfter(&CBUSListCtrlBase::StartRefreshTimer);
}

void CBUSListCtrlBase::NoteCleared()
{
    SyncGeneration();
}

void CBUSListCtrlBase::StartRefreshTimer()
{
    if (!refreshTimer_.IsRunning())
        refreshTimer_.Start(kRefreshMs);
}

void CBUSListCtrlBase::OnStoreRestarted()
{
    SyncGeneration();
}

// When the store was emptied (Clear or wrap) since the last publish, the rows
// the control shows are gone: drop them from the control and repaint.
bool CBUSListCtrlBase::SyncGeneration()
{
    const uint32_t generation = StoreGeneration();
    if (generation == publishedGeneration_)
        return false;
    publishedGeneration_ = generation;
    published_ = 0;
    SetItemCount(0);
    LayOutRows();
    return true;
}

void CBUSListCtrlBase::PublishCount(int count)
{
    published_ = count;
    SetItemCount(count);
    LayOutRows();
}

// The generic list lays out a new item count only when it next goes idle,
// and paints nothing until then: a scroll, or any paint that comes before the
// idle time, shows an empty list for a frame. Laying out now (what its idle
// handler does) lets the scroll that follows and the paint see the new rows,
// and the repaint of the new layout and that of the scroll become one.
void CBUSListCtrlBase::LayOutRows()
{
    OnInternalIdle();
}

void CBUSListCtrlBase::OnTimer(wxTimerEvent&)
{
    RefreshTick();
}

void CBUSListCtrlBase::RefreshTick()
{
    SyncGeneration();
    const int count = StoreCount();
    if (count == published_) {
        // Quiet tick: stop, unless a producer slipped in a row between the
        // count above and clearing the flag (it saw the flag still set and
        // posted nothing, so this timer must keep running for it). Nothing
        // changed, so nothing is repainted.
        refreshing_.store(false);
        if (StoreCount() == count && StoreGeneration() == publishedGeneration_) {
            refreshTimer_.Stop();
            return;
        }
        refreshing_.store(true);
        return;
    }
    PublishCount(count);
    AfterPublish(count);
}

void CBUSListCtrlBase::EnsureLastVisible()
{
    SyncGeneration();
    const int count = StoreCount();
    if (count != published_)
        PublishCount(count);
    if (count > 0)
        EnsureVisible(count - 1);
}

long CBUSListCtrlBase::FindIndexPrefix(long start, const wxString& text) const
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return StoreFind(static_cast<int>(start), std::string_view(utf8.data(), utf8.length()));
}

void CBUSListCtrlBase::OnMainChar(wxKeyEvent& event)
{
    const int key = event.GetUnicodeKey();
    if (key == WXK_NONE || key < 0x21 || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    const wxLongLong now = wxGetLocalTimeMillis();
    const bool extend = !findPrefix_.empty() && (now - lastFindKeyMs_) < kFindKeyGapMs;
    lastFindKeyMs_ = now;
    const long focused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    long start;
    if (extend) {
        findPrefix_ += wxUniChar(key);
        start = focused < 0 ? 0 : focused;  // the focused row may still match the longer text
    } else {
        findPrefix_ = wxUniChar(key);
        start = focused + 1;  // a new search starts after the focused row
    }
    const long found = FindIndexPrefix(start, findPrefix_);
    if (found < 0)
        return;
    if (found >= GetItemCount())
        PublishCount(StoreCount());
    if (found >= GetItemCount())
        return;
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        SetItemState(i, 0, wxLIST_STATE_SELECTED);
    SetItemState(found, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(found);
}
