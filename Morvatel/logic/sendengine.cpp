/*
 * Builds CAN frames from send records, transmits them with retries and trace rows, and drives
 * timed sending from a 10 ms tick. The start methods set up records under the mutex, send the
 * first frame after unlocking, then start the timer. Each Tick paces the current record through
 * PaceRecord under the lock and picks at most one frame, which it sends after unlocking. List and
 * selected sending walk a copied row vector and count passes against listTimes_. A mode that
 * finishes by itself goes idle, stops the timer and tells the host; StopAllSending sets Idle
 * before joining the timer.
 */
#include "sendengine.h"

#include "bustraceitem.h"
#include "morvateltexts.h"

tCanMsg TxFrameOf(const t_TxDataInfo& rec)
{
    tCanMsg msg{};
    msg.ID = rec.CurId & IdMaskOf(rec.Type);
    // A non-zero Type sets IDE to 4 and a non-zero Format sets RTR to 2; the identifier is cut to
    // the type's mask, so a stored CurId above it is sent masked.
    msg.IDE = rec.Type != 0 ? 4 : 0;
    msg.RTR = rec.Format != 0 ? 2 : 0;
    msg.DLC = rec.Dlc;
    // All 8 data bytes are copied whatever the DLC.
    for (std::size_t i = 0; i < 8; ++i)
        msg.Data[i] = rec.CurData[i];
    return msg;
}

int CFrameSender::SendOneFrame(const t_TxDataInfo& rec)
{
    const tCanMsg msg = TxFrameOf(rec);
    bool sent = false;
    // At most three attempts; a Transmit result of 1 or more counts as sent, so -1 comes back only
    // after three failures and no trace row is made.
    for (int attempt = 0; attempt < 3 && !sent; ++attempt)
        sent = dev_.Transmit(msg) >= 1;
    if (!sent)
        return -1;
    // The frame did go out, so 1 is returned even though no trace row is added.
    if (pause_.load(std::memory_order_relaxed) || !showSent_.load(std::memory_order_relaxed))
        return 1;
    CBUSTraceItem row;
    BuildTraceItem(row, msg, TraceDirection::Sent);
    trace_.AddTrace(row);
    trace_.QueueForRealTimeSave(row);
    return 1;
}

tSendButtons SendButtonStates(SendMode mode)
{
    tSendButtons b;
    // Idle keeps the defaults; each running mode turns its own button into a stop and disables the
    // other send buttons, and list editing stays enabled only in Periodic.
    switch (mode) {
    case SendMode::Idle: break;
    case SendMode::Periodic:
        b.sendNowStops = true;
        b.sendList = b.sendSelected = false;
        break;
    case SendMode::List:
        b.sendListStops = true;
        b.sendNow = b.sendSelected = b.listEdit = false;
        break;
    case SendMode::Selected:
        b.sendSelectedStops = true;
        b.sendNow = b.sendList = b.listEdit = false;
        break;
    }
    return b;
}

PaceResult PaceRecord(t_TxDataInfo& rec)
{
    // Counts compare as signed numbers, times as unsigned ones.
    const auto frames = static_cast<int32_t>(rec.Frames);
    if (frames != 0 && static_cast<int32_t>(rec.SentCount) >= frames)
        return PaceResult::Finished;
    // With Interval 30, Elapsed goes 10, 20, 30; the third tick resets it, so a frame goes out
    // every third tick.
    rec.Elapsed += kSendTickMs;
    if (rec.Elapsed < rec.Interval)
        return PaceResult::Waiting;
    rec.Elapsed = 0;
    // The frame sent at start is not counted: with Frames 3, SentCount 1 and 2 send the second and
    // third frames and reaching 3 finishes without sending.
    if (frames > 0)
        ++rec.SentCount;
    if (frames != 0 && static_cast<int32_t>(rec.SentCount) >= frames)
        return PaceResult::Finished;
    // The increment comes before the frame is returned, so the first periodic frame already
    // carries Id + 1.
    if (rec.IdInc != 0) {
        ++rec.CurId;
        // Above the type's largest identifier it starts again at 0 (a stored
        // identifier above it is not masked here: the frame masks it).
        if (rec.CurId > IdMaskOf(rec.Type))
            rec.CurId = 0;
    }
    if (rec.DataInc != 0)
        IncrementData(rec.CurData);
    return PaceResult::Sent;
}

CSendEngine::CSendEngine(IFrameOut& out, ISendTimer& timer, ISendEngineHost& host)
    : out_(out), timer_(timer), host_(host)
{
}

CSendEngine::~CSendEngine() { StopAllSending(); }

SendMode CSendEngine::Mode() const
{
    std::lock_guard lock(mu_);
    return mode_;
}

bool CSendEngine::StartTimer()
{
    if (timer_.Start(kSendTickMs, [this] { Tick(); }) >= 1)
        return true;
    {
        std::lock_guard lock(mu_);
        // The mode goes idle before Stop so a tick that has already started returns at once.
        mode_ = SendMode::Idle;
    }
    timer_.Stop();
    host_.ShowMessage(morvatel::text::kTimerStartFailed);
    return false;
}

void CSendEngine::SendNow(const t_TxDataInfo& entry)
{
    t_TxDataInfo first;
    {
        std::lock_guard lock(mu_);
        if (mode_ != SendMode::Idle)
            return;
        entry_ = entry;
        entry_.CurId = entry_.Id;
        entry_.CurData = entry_.Data;
        // The copy lets the first frame go out after the mutex is released.
        first = entry_;
    }
    out_.SendOneFrame(first);
    // A single frame is complete; the mode stays Idle and no timer starts.
    if (first.Frames == 1)
        return;
    {
        std::lock_guard lock(mu_);
        // The counters reset after the first send so the first tick paces from zero.
        entry_.SentCount = 0;
        entry_.Elapsed = 0;
        mode_ = SendMode::Periodic;
    }
    StartTimer();
}

void CSendEngine::ResetRowsLocked()
{
    for (t_TxDataInfo& r : rows_)
        r.Reset();
}

bool CSendEngine::StartList(const std::vector<t_TxDataInfo>& rows, uint32_t listTimes)
{
    t_TxDataInfo first;
    {
        std::lock_guard lock(mu_);
        if (mode_ != SendMode::Idle || rows.empty())
            return false;
        rows_ = rows;
        ResetRowsLocked();
        listTimes_ = listTimes;
        passes_ = 0;
        current_ = 0;
        mode_ = SendMode::List;
        first = rows_[0];
    }
    // The first frame is sent even if StartTimer then fails, in which case the mode is back to
    // Idle and false is returned.
    out_.SendOneFrame(first);
    return StartTimer();
}

bool CSendEngine::StartSelected(const std::vector<t_TxDataInfo>& rows, uint32_t listTimes)
{
    t_TxDataInfo first;
    {
        std::lock_guard lock(mu_);
        if (mode_ != SendMode::Idle || rows.empty())
            return false;
        rows_ = rows;
        const std::size_t row = FirstSelectedLocked(0);
        if (row == rows_.size())
            return false;
        ResetRowsLocked();
        listTimes_ = listTimes;
        passes_ = 0;
        current_ = row;
        mode_ = SendMode::Selected;
        first = rows_[row];
    }
    out_.SendOneFrame(first);
    return StartTimer();
}

void CSendEngine::StopAllSending()
{
    {
        std::lock_guard lock(mu_);
        // Any tick that takes the lock after this returns at once.
        mode_ = SendMode::Idle;
    }
    // Joined without the lock: a tick waiting for it would never end.
    timer_.Stop();
}

void CSendEngine::PublishSelection(std::vector<uint8_t> selected)
{
    std::lock_guard lock(mu_);
    selected_ = std::move(selected);
}

bool CSendEngine::IsSelectedLocked(std::size_t row) const { return row < selected_.size() && selected_[row] != 0; }

void CSendEngine::Tick()
{
    TickResult r;
    {
        std::lock_guard lock(mu_);
        switch (mode_) {
        case SendMode::Idle: return;
        case SendMode::Periodic:
            switch (PaceRecord(entry_)) {
            case PaceResult::Waiting: break;
            case PaceResult::Sent:
                r.send = true;
                r.frame = entry_;
                break;
            case PaceResult::Finished: r.ended = true; break;
            }
            break;
        case SendMode::List: ListTick(r); break;
        case SendMode::Selected: SelectedTick(r); break;
        }
        // The mode is set under the lock so the host's redraw, reading Mode(), already sees Idle.
        if (r.ended)
            mode_ = SendMode::Idle;
    }
    if (r.ended) {
        timer_.Stop();  // from inside the tick: no further tick
        host_.SendingStateChanged();
        return;
    }
    // Transmission happens outside the lock so a slow device does not block the UI thread's calls.
    if (r.send)
        out_.SendOneFrame(r.frame);
}

bool CSendEngine::PaceCurrentLocked(TickResult& out)
{
    t_TxDataInfo& row = rows_[current_];
    switch (PaceRecord(row)) {
    case PaceResult::Waiting: return false;
    case PaceResult::Sent:
        out.send = true;
        out.frame = row;
        return false;
    case PaceResult::Finished: return true;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

void CSendEngine::SendFirstLocked(std::size_t row, TickResult& out)
{
    current_ = row;
    out.send = true;
    out.frame = rows_[row];
}

bool CSendEngine::EndPassLocked()
{
    ResetRowsLocked();
    ++passes_;
    // listTimes_ 0 never ends; with 2, the first pass gives passes_ 1 and restarts at row 0, and
    // the second ends.
    return listTimes_ != 0 && passes_ >= listTimes_;
}

std::size_t CSendEngine::FirstSelectedLocked(std::size_t from) const
{
    while (from < rows_.size() && !IsSelectedLocked(from))
        ++from;
    return from;
}

void CSendEngine::ListTick(TickResult& out)
{
    if (!PaceCurrentLocked(out))
        return;
    // The next row's first frame goes out on the same tick the previous row finishes.
    if (current_ + 1 < rows_.size())
        SendFirstLocked(current_ + 1, out);
    else if (EndPassLocked())
        out.ended = true;
    else
        SendFirstLocked(0, out);
}

void CSendEngine::SelectedTick(TickResult& out)
{
    // A current row past the end counts as not selected.
    if (current_ >= rows_.size() || !IsSelectedLocked(current_))
        return;
    if (!PaceCurrentLocked(out))
        return;
    // With rows 0 to 3 and rows 1 and 3 selected, row 1 finishing moves to row 3; after row 3 the
    // pass ends and, unless done, restarts at row 1.
    ++current_;
    std::size_t next = FirstSelectedLocked(current_);
    if (next < rows_.size()) {
        SendFirstLocked(next, out);
        return;
    }
    if (EndPassLocked()) {
        out.ended = true;
        return;
    }
    // No row selected any more: nothing is sent and the mode stays on.
    next = FirstSelectedLocked(0);
    if (next < rows_.size())
        SendFirstLocked(next, out);
}

t_TxDataInfo CSendEngine::Entry() const
{
    std::lock_guard lock(mu_);
    return entry_;
}

std::vector<t_TxDataInfo> CSendEngine::Rows() const
{
    std::lock_guard lock(mu_);
    return rows_;
}

int CSendEngine::CurrentRow() const
{
    std::lock_guard lock(mu_);
    return static_cast<int>(current_);
}

uint32_t CSendEngine::Passes() const
{
    std::lock_guard lock(mu_);
    return passes_;
}
