/*
 * Implements the send dialog's logic on a send engine and a settings and list store, reaching the
 * window only through the host interface. The list is kept as two parallel vectors, rows_ (record
 * and name) and texts_ (cell texts), which every method that adds, deletes, moves or replaces rows
 * changes together, so index i means the same row in both. A send button pressed in the running
 * mode stops it, and one pressed while another mode runs does nothing. Settings load on show and
 * are stored on close or on hide depending on the receive-trigger mode, and unsaved_ keeps a
 * reload from overwriting what a failed store left on screen.
 */
#include "cansenddatalogic.h"

#include <cerrno>
#include <utility>

#include "morvateltexts.h"

using morvatel::text::FillIn;

CCANSendDataLogic::CCANSendDataLogic(IFrameOut& out, ISendTimer& timer, ISendDlgHost& host, std::string iniPath,
                                     std::string xmlPath, bool rcvTrgMode)
    : host_(host),
      engine_(out, timer, host),
      store_(std::move(iniPath), std::move(xmlPath), rcvTrgMode ? kSendStoreRcvTrg : kSendStoreNormal),
      rcvTrgMode_(rcvTrgMode)
{
}

bool CCANSendDataLogic::InitOnShow()
{
    // first is taken before the flag is set, so only the very first call returns true.
    const bool first = !initialised_;
    initialised_ = true;
    // After a failed store the fields and the list on screen are newer than the files, so they are
    // not reloaded.
    if (!unsaved_)
        LoadSettings();
    return first;
}

void CCANSendDataLogic::OnClose()
{
    // Sending stops in both modes; only the normal mode stores here, the receive-trigger mode
    // stores in OnHidden.
    StopAllSending();
    if (rcvTrgMode_)
        return;
    const tStoreFailures failed = SaveSettings();
    if (!failed.empty())
        host_.ShowMessage(StoreFailureText(failed));
}

void CCANSendDataLogic::OnHidden()
{
    if (!rcvTrgMode_)
        return;
    const tStoreFailures failed = SaveSettings();
    if (!failed.empty())
        host_.ShowMessage(StoreFailureText(failed));
}

bool CCANSendDataLogic::ReadChecked(tTxEntryTexts& t)
{
    t = host_.ReadEntry();
    const TxCountField bad = FirstBadCount(t);
    if (bad == TxCountField::None)
        return true;
    host_.ShowMessage(morvatel::text::kCountOutOfRange);
    host_.FocusCountField(bad);
    return false;
}

void CCANSendDataLogic::FixInterval(tTxEntryTexts& t)
{
    if (!NeedsIntervalFix(t))
        return;
    host_.ShowMessage(morvatel::text::kIntervalTooSmall);
    t.intervalText.assign(1, '1');  // (assigning "1" trips a false -Wrestrict of GCC 12)
    // The corrected interval is written back to the controls, so the dialog shows the value that
    // is sent.
    host_.WriteEntry(t);
}

std::vector<t_TxDataInfo> CCANSendDataLogic::Records() const
{
    std::vector<t_TxDataInfo> out;
    out.reserve(rows_.size());
    for (const tSendListRow& r : rows_)
        out.push_back(r.rec);
    return out;
}

void CCANSendDataLogic::OnSendNow()
{
    // Send now is refused while the list or selected mode runs; while periodic sending runs, the
    // same press stops it instead of sending.
    switch (engine_.Mode()) {
    case SendMode::List:
    case SendMode::Selected: return;
    case SendMode::Periodic: engine_.StopAllSending(); return;
    case SendMode::Idle: break;
    }
    tTxEntryTexts t;
    if (!ReadChecked(t))
        return;
    FixInterval(t);
    engine_.SendNow(ParseTxEntry(t, TxParseKind::Send));
}

bool CCANSendDataLogic::PressStarts(SendMode own, uint32_t& listTimes)
{
    const SendMode mode = engine_.Mode();
    // For example, pressing the list button while List runs stops it and returns false, so the
    // caller starts nothing.
    if (mode == own) {
        engine_.StopAllSending();
        return false;
    }
    // Another mode runs, or nothing to send.
    if (mode != SendMode::Idle || rows_.empty())
        return false;
    tTxEntryTexts t;
    if (!ReadChecked(t))
        return false;
    // ReadChecked has already range-checked the counts, so the unchecked parse is enough here.
    listTimes = ParseCountUnchecked(t.listTimesText);
    return true;
}

void CCANSendDataLogic::OnSendList()
{
    uint32_t listTimes = 0;
    if (PressStarts(SendMode::List, listTimes))
        engine_.StartList(Records(), listTimes);
}

void CCANSendDataLogic::OnSendSelected()
{
    uint32_t listTimes = 0;
    if (!PressStarts(SendMode::Selected, listTimes))
        return;
    // The selection is handed over before the start, so the engine's ticks use the list's current
    // selection from the first one on.
    PublishSelection();
    engine_.StartSelected(Records(), listTimes);
}

void CCANSendDataLogic::OnDblclkRow(long row)
{
    // A negative row (a double click on no row) is ignored.
    if (row >= 0)
        OnSendSelected();
}

void CCANSendDataLogic::OnAddToList()
{
    tTxEntryTexts t;
    if (!ReadChecked(t))
        return;
    // More than 20000 rows: nothing, and no interval box either.
    if (rows_.size() > kSendListAddLimit)
        return;
    FixInterval(t);
    const t_TxDataInfo rec = ParseTxEntry(t, TxParseKind::Send);
    // Pushed in the same order as rows_ so both vectors keep the same length.
    texts_.push_back(AddedRowTexts(t, rec));
    rows_.push_back({rec, t.name});
    // false: the row is appended at the end, so the existing selection still points at the same
    // rows.
    host_.ListChanged(false);
}

bool CCANSendDataLogic::DeleteRows(const std::vector<uint8_t>& selected)
{
    // One pass: every kept row moves down once into the gap the deleted rows
    // left, records and texts together.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Rows past the end of selected count as not selected. For example, four rows with flags
        // {0,1,0,1} keep rows 0 and 2, row 2 moving to index 1, and kept ends at 2.
        if (i < selected.size() && selected[i] != 0)
            continue;
        if (kept != i) {
            rows_[kept] = std::move(rows_[i]);
            texts_[kept] = std::move(texts_[i]);
        }
        ++kept;
    }
    // Nothing deleted: no redraw is asked for.
    if (kept == rows_.size())
        return false;
    rows_.resize(kept);
    texts_.resize(kept);
    host_.ListChanged(true);
    return true;
}

void CCANSendDataLogic::ClearList() { ReplaceRows({}); }

int CCANSendDataLogic::MoveRow(int mark, bool up)
{
    const int count = static_cast<int>(rows_.size());
    // Both indices must lie in the list, so moving row 0 up or the last row down returns -1
    // without a swap.
    if (mark < 0 || mark >= count)
        return -1;
    const int other = up ? mark - 1 : mark + 1;
    if (other < 0 || other >= count)
        return -1;
    std::swap(rows_[static_cast<std::size_t>(mark)], rows_[static_cast<std::size_t>(other)]);
    std::swap(texts_[static_cast<std::size_t>(mark)], texts_[static_cast<std::size_t>(other)]);
    return other;
}

std::string CCANSendDataLogic::CellText(std::size_t row, int column) const
{
    if (row >= rows_.size() || column < 0 || column >= kSendListColumns)
        return {};
    // Column 0 comes from the position, so it renumbers itself after deletes and moves; column c
    // reads texts_ entry c-1.
    if (column == 0)
        return std::to_string(row);
    return texts_[row][static_cast<std::size_t>(column - 1)];
}

// Every row's texts are rebuilt from the new records, and the selection is dropped since the old
// indices mean nothing now.
void CCANSendDataLogic::ReplaceRows(std::vector<tSendListRow> rows)
{
    rows_ = std::move(rows);
    texts_.clear();
    texts_.reserve(rows_.size());
    for (const tSendListRow& r : rows_)
        texts_.push_back(LoadedRowTexts(r.rec, r.name));
    host_.ListChanged(true);
}

void CCANSendDataLogic::TellUnreadable(const tUnreadableFile& file)
{
    // A file that was moved aside is told each time, with both its path and the name it was kept
    // as.
    if (!file.keptAs.empty()) {
        host_.ShowMessage(FillIn(morvatel::text::kSendListKeptAside, {file.path, file.keptAs}));
        return;
    }
    // Only the list file's own "unreadable" message is limited to once; it is told again after a
    // load has read the file (see the reset below), and other paths are told every time.
    if (file.path == store_.XmlPath()) {
        if (toldListFileStuck_)
            return;
        toldListFileStuck_ = true;
    }
    host_.ShowMessage(FillIn(morvatel::text::kSendListUnreadable, {file.path}));
}

void CCANSendDataLogic::LoadSettings()
{
    // The current entry is passed in along with the stored record, and the result is written back
    // to the controls.
    if (const auto rec = store_.ReadSettings())
        host_.WriteEntry(EntryFromSettings(*rec, host_.ReadEntry()));
    CSendListStore::tLoaded loaded = store_.LoadList();
    if (loaded.unreadable)
        TellUnreadable(*loaded.unreadable);
    else
        toldListFileStuck_ = false;
    if (loaded.name) {
        // Only the name field is replaced; the rest of the entry is read back first so it is kept.
        tTxEntryTexts t = host_.ReadEntry();
        t.name = *loaded.name;
        host_.WriteEntry(t);
    }
    // Without rows from the store the current list stays as it is.
    if (loaded.rows)
        ReplaceRows(std::move(*loaded.rows));
}

tStoreFailures CCANSendDataLogic::SaveSettings()
{
    tStoreFailures failed;
    // Before the first show nothing was loaded into the controls, so nothing is written.
    if (!initialised_)
        return failed;
    // Stored as parsed, counts out of range included, without a message
    // (but a list file that could not be read is told about).
    const tTxEntryTexts t = host_.ReadEntry();
    // errno is reset before the write so that a failure recorded by StoreFailureNow does not carry
    // an older error.
    errno = 0;
    if (!store_.WriteSettings(SettingsFromEntry(t)))
        AddStoreFailure(failed, StoreFailureNow(store_.IniPath(), morvatel::text::kSettingsSaveFailed));
    const tSaveResult saved = store_.SaveList(t.name, rows_);
    if (saved.unreadable)
        TellUnreadable(*saved.unreadable);
    // A list that was not saved but gives error 0 is not listed as a failure, yet still leaves
    // unsaved_ set below.
    if (!saved.saved && saved.error != 0)
        AddStoreFailure(failed, {store_.XmlPath(), saved.error, morvatel::text::kSendListSaveFailed});
    // A list file that stays unreadable keeps the list unsaved as well; it
    // has been told about above.
    unsaved_ = !saved.saved || !failed.empty();
    return failed;
}

bool CCANSendDataLogic::SaveListFile(const std::string& path)
{
    const tSaveResult saved = SaveSendListFile(path, rows_);
    // For a ".sl" file only a file that was moved aside is told; the once-only list-file message
    // is not involved.
    if (saved.unreadable && !saved.unreadable->keptAs.empty())
        TellUnreadable(*saved.unreadable);
    if (!saved.saved)
        host_.ShowMessage(FillIn(morvatel::text::kSendListSaveFailed, {path}));
    return saved.saved;
}

bool CCANSendDataLogic::ImportListFile(const std::string& path)
{
    auto rows = ImportSendListFile(path);
    // On failure rows_ and texts_ are left as they were.
    if (!rows) {
        host_.ShowMessage(FillIn(morvatel::text::kSendListImportFailed, {path}));
        return false;
    }
    ReplaceRows(std::move(*rows));
    return true;
}
