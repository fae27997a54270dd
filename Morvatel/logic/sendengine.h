// Timed sending of the send dialog: the frame of the entry fields
// periodically, the rows of the send list, or the selected rows, paced by
// one 10 ms tick; and SendOneFrame, through which every frame goes out.
//
// Threads. The user-interface thread starts and stops the modes; the tick
// runs on the timer's thread. The engine's state (mode, records, counters,
// current row, published selection) is under one mutex. A tick works out
// under it the one frame it sends, copies it out, and sends it after
// unlocking; when a mode ends by itself the tick tells the host, which posts
// a redraw of the buttons (the buttons are drawn from Mode() at that moment,
// so a late notification never brings back old captions). StopAllSending
// marks the engine idle and then joins the timer without holding the mutex:
// once it returns no tick runs and nothing more is transmitted.
//
// The ticks never see the dialog's list: list and selected sending work on a
// copy of the rows taken at their start (the buttons that change the list
// are disabled while they run) and on a selection snapshot that the
// user-interface thread publishes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "connection.h"
#include "devicecalls.h"
#include "mstimer.h"
#include "txdatainfo.h"

// Where a frame of the send dialog goes out.
class IFrameOut {
public:
    virtual ~IFrameOut() = default;
    // 1 when the frame went out (with or without a trace row), -1 when not.
    virtual int SendOneFrame(const t_TxDataInfo& rec) = 0;
};

// The frame of a record (its CurId, CurData), sent with up to three tries;
// a frame that went out is added to the trace (sent direction) and handed to
// the real-time save, unless the trace is paused or sent frames are hidden.
// Any thread.
class CFrameSender final : public IFrameOut {
public:
    CFrameSender(IDeviceCalls& dev, ITraceSink& trace, const std::atomic<bool>& pause,
                 const std::atomic<bool>& showSent)
        : dev_(dev), trace_(trace), pause_(pause), showSent_(showSent)
    {
    }
    int SendOneFrame(const t_TxDataInfo& rec) override;

private:
    IDeviceCalls& dev_;
    ITraceSink& trace_;
    const std::atomic<bool>& pause_;
    const std::atomic<bool>& showSent_;
};

// The CAN frame a record sends next.
tCanMsg TxFrameOf(const t_TxDataInfo& rec);

// The periodic tick the engine runs on.
class ISendTimer {
public:
    virtual ~ISendTimer() = default;
    // Result as CMSTimer::StartTimer: below 1 is a failure.
    virtual int Start(uint32_t periodMs, std::function<void()> tick) = 0;
    // Joins a running tick unless called from inside one.
    virtual void Stop() = 0;
};

class CMSSendTimer final : public ISendTimer {
public:
    int Start(uint32_t periodMs, std::function<void()> tick) override
    {
        return timer_.StartTimer(periodMs, std::move(tick));
    }
    void Stop() override { timer_.StopTimer(); }
    uint64_t MissedTicks() const { return timer_.MissedTicks(); }

private:
    CMSTimer timer_;
};

class ISendEngineHost {
public:
    virtual ~ISendEngineHost() = default;
    // A start failed (user-interface thread): "无法设置定时器".
    virtual void ShowMessage(const std::string& text) = 0;
    // A mode ended inside a tick (timer thread): post a redraw, never wait.
    virtual void SendingStateChanged() = 0;
};

enum class SendMode : uint8_t { Idle, Periodic, List, Selected };

// Captions and enabled states of the dialog's buttons in a mode.
struct tSendButtons {
    bool sendNowStops = false;       // 1007 "停止" instead of "立即发送"
    bool sendListStops = false;      // 1014 "停止" instead of "发送列表"
    bool sendSelectedStops = false;  // 1065 "停止" instead of "发送选中的项"
    bool sendNow = true;             // 1007
    bool sendList = true;            // 1014
    bool sendSelected = true;        // 1065
    bool listEdit = true;            // 1008, 1016, 1015, 1059, 1060, 1062, 1063
    friend bool operator==(const tSendButtons&, const tSendButtons&) = default;
};
tSendButtons SendButtonStates(SendMode mode);

// One pacing step of a record at a tick.
enum class PaceResult { Waiting, Sent, Finished };
// Counts as the 10 ms step says; on Sent the record's CurId and CurData are
// already incremented and the frame to send is the record's.
PaceResult PaceRecord(t_TxDataInfo& rec);

inline constexpr uint32_t kSendTickMs = 10;

class CSendEngine {
public:
    CSendEngine(IFrameOut& out, ISendTimer& timer, ISendEngineHost& host);
    ~CSendEngine();
    CSendEngine(const CSendEngine&) = delete;
    CSendEngine& operator=(const CSendEngine&) = delete;

    SendMode Mode() const;

    // ---- User-interface thread ----
    // Sends the entry's first frame at once (CurId and CurData from Id and
    // Data) and, unless Frames is 1, starts periodic sending. Only when idle.
    void SendNow(const t_TxDataInfo& entry);
    // List sending over a copy of `rows`, `listTimes` passes (0 = no end).
    // False when it did not start (not idle, no rows, timer failed).
    bool StartList(const std::vector<t_TxDataInfo>& rows, uint32_t listTimes);
    // Selected sending from the first row selected in the published
    // snapshot. False when it did not start.
    bool StartSelected(const std::vector<t_TxDataInfo>& rows, uint32_t listTimes);
    // Whatever runs stops; always joins the timer. Idempotent.
    void StopAllSending();
    // The list's selection (one flag per row) as the ticks read it.
    void PublishSelection(std::vector<uint8_t> selected);

    // ---- Timer thread (tests call it directly over a fake timer) ----
    void Tick();

    // ---- Inspection ----
    t_TxDataInfo Entry() const;
    std::vector<t_TxDataInfo> Rows() const;
    int CurrentRow() const;
    uint32_t Passes() const;

private:
    struct TickResult {
        bool send = false;
        bool ended = false;
        t_TxDataInfo frame;
    };
    // Under mu_.
    void ListTick(TickResult& out);
    void SelectedTick(TickResult& out);
    // Paces the current row; true when it has finished (`out` carries the
    // frame when it sent one).
    bool PaceCurrentLocked(TickResult& out);
    // `row` becomes the current row and sends its first frame.
    void SendFirstLocked(std::size_t row, TickResult& out);
    // A pass is over: every row reset, the pass counted; true when the
    // passes are done.
    bool EndPassLocked();
    std::size_t FirstSelectedLocked(std::size_t from) const;
    bool IsSelectedLocked(std::size_t row) const;
    void ResetRowsLocked();
    bool StartTimer();

    IFrameOut& out_;
    ISendTimer& timer_;
    ISendEngineHost& host_;

    mutable std::mutex mu_;
    SendMode mode_ = SendMode::Idle;
    t_TxDataInfo entry_;
    std::vector<t_TxDataInfo> rows_;
    std::vector<uint8_t> selected_;
    std::size_t current_ = 0;
    uint32_t passes_ = 0;
    uint32_t listTimes_ = 0;
};
