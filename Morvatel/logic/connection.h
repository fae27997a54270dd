// The one device connection of the main program: connect, disconnect,
// device loss, the silent close and reconnect of the update dialogs, the
// quick commands on a running connection, and the receive and status threads.
//
// All public operations but the thread bodies run on the user-interface
// thread. The threads reach windows only through the sinks (which are
// thread-safe stores) and through IConnectionHost::PostDeviceLost, which
// posts and never waits.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "buserritem.h"
#include "bustraceitem.h"
#include "devicecalls.h"
#include "pollthread.h"
#include "setparamlogic.h"

// What the connection reads from and shows on the main frame.
class IConnectionHost {
public:
    virtual ~IConnectionHost() = default;
    // Ribbon controls, read at the moment of use.
    virtual int RibbonWorkMode() = 0;                // combo 151
    virtual int RibbonBaudIndex() = 0;               // combo 153
    virtual int RibbonFrameType() = 0;               // combo 155: 0 standard, 1 extended
    virtual std::string RibbonFilterIdText() = 0;    // edit 157, hexadecimal
    virtual bool QuickFilterOn() = 0;                // check box 134
    virtual int RibbonResistorIndex() = 0;           // combo 158
    virtual void SetRibbonResistorIndex(int index) = 0;
    // Message box: OK button, the program's title as caption (UTF-8 text).
    virtual void ShowMessage(const std::string& text) = 0;
    // Message pane of the status bar.
    virtual void SetStatusPaneText(const std::string& text) = 0;
    // Empties the message pane if it still shows `text` (another text, such
    // as a running save's, stays).
    virtual void ClearStatusPaneText(const std::string& text) = 0;
    // Pause flag off and the pause check box unchecked.
    virtual void SetTracePauseOff() = 0;
    // The send dialog's timed sending (periodic, list, selected rows) stops.
    virtual void StopAllSending() {}
    // Worker thread: ask the user-interface thread to run OnDeviceLost for
    // the connection with this number (the one the thread was started for).
    virtual void PostDeviceLost(uint32_t connection) = 0;
};

// Where received frames go (the trace view; any thread).
class ITraceSink {
public:
    virtual ~ITraceSink() = default;
    // Adds the row; the list writes its number and time into `row`.
    virtual void AddTrace(CBUSTraceItem& row) = 0;
    // The same row for the real-time save (queued only while one runs).
    virtual void QueueForRealTimeSave(const CBUSTraceItem& row) { (void)row; }
};

// Where bus errors go (the error view; status thread).
class IErrSink {
public:
    virtual ~IErrSink() = default;
    virtual void AddErr(CBUSErrItem& row) = 0;
};

// Fills level, type and counters of an error row from a non-zero
// error-status word (texts: morvateltexts.h); a code of 7 is cleared in
// `word` and shown as 0.
void BuildErrItem(CBUSErrItem& row, uint32_t& word);

inline constexpr int kReceiveBatch = 200;
inline constexpr int kReceivePauseMs = 5;
inline constexpr int kStatusPauseMs = 20;

// One pass of the receive thread: fetch up to 200 frames and hand each to
// the dialog (a detection marker while it detects) or to the trace. Returns
// the number of frames fetched. `dlg` may be null.
int ReceiveBatch(IDeviceCalls& dev, tCanMsg* buf, const std::atomic<bool>& pause, CSetParamLogic* dlg,
                 ITraceSink& sink, CBUSTraceItem& row);

// One pass of the status thread, started for connection number `connection`.
void StatusPoll(IDeviceCalls& dev, tCanStatus& status, IConnectionHost& host, IErrSink& errs, CBUSErrItem& row,
                uint32_t connection);

class CConnectionController {
public:
    CConnectionController(IDeviceCalls& dev, IConnectionHost& host, ITraceSink& trace, IErrSink& errs,
                          const std::atomic<bool>& pause);
    ~CConnectionController();

    // The bit-timing dialog: source of the timing, target of detection markers.
    void SetParamDialog(CSetParamLogic* dlg) { dlg_ = dlg; }

    bool IsConnected() const { return connected_.load(); }
    // The number of the current (or last) connection: a new one at every
    // open of the device, 0 before the first. A device-lost event carries the
    // number of the connection its thread was started for.
    uint32_t ConnectionNumber() const { return connection_; }
    // The process-wide initial configuration (the dialog copies into it).
    tCanInitConfig& InitConfig() { return initConfig_; }
    // Fills every field of the initial configuration from the ribbon and the
    // dialog (may reset the resistor combo box to entry 0).
    void BuildInitConfig();

    void OnConnectDevice();
    void OnDisconnectDevice();
    // A device-lost event raised for connection `connection`: one of a
    // connection already closed and opened again (another number) is stale
    // and changes nothing.
    void OnDeviceLost(uint32_t connection);
    void CloseDeviceSession();
    void ReconnectDevice();
    void CloseDeviceSessionAskReconnect();
    void OnQuickSetParam();
    void ApplyQuickFilter();
    void OnSetTermination();

    // Handing the open device to an update engine, which then calls the
    // library alone. LendDevice stops, in this order, the receive and status
    // threads, timed sending and rate detection, and leaves the device open;
    // false (nothing stopped) when not connected. The hand-over begins a new
    // connection number, so a device-lost event raised before it closes
    // nothing after it; while lent, a device-lost event only sets the status
    // pane text. TakeDeviceBack, after a start the engine refused, starts the
    // threads again. After a transfer the owner closes the session instead
    // (every close ends the lending) and reconnects.
    bool LendDevice();
    void TakeDeviceBack();
    bool IsLent() const { return lent_; }

    bool StartReceiveThread();
    bool StopReceiveThread();
    bool StartStatusThread();
    bool StopStatusThread();
    bool ReceiveThreadRunning() const { return receive_.Exists(); }
    bool StatusThreadRunning() const { return status_.Exists(); }

    // The main window's destruction: timed sending and both threads stopped; when connected a
    // running rate detection ended, the bus stopped and the device closed
    // (results ignored).
    void Shutdown();
    // The two halves of Shutdown, for a window that waits for its trace
    // saves in between: the threads, then detection, bus and device.
    void ShutdownThreads();
    void ShutdownDevice();

    // Test hooks: the next start of a thread fails.
    void FailNextReceiveStartForTesting() { receive_.FailNextStartForTesting(); }
    void FailNextStatusStartForTesting() { status_.FailNextStartForTesting(); }

private:
    // Threads, timed sending, rate detection, bus, device, flag; returns the
    // result of closing the device.
    int StopSequence();
    int ResistorIndexChecked();
    // Open, configure, start the threads: 1 connected, 0 when the
    // configuration was refused (the device is closed again), -1 when the
    // device did not open.
    int OpenAndConfigure();

    IDeviceCalls& dev_;
    IConnectionHost& host_;
    ITraceSink& trace_;
    IErrSink& errs_;
    const std::atomic<bool>& pause_;
    CSetParamLogic* dlg_ = nullptr;

    std::atomic<bool> connected_{false};
    uint32_t connection_ = 0;  // user-interface thread only; the status thread gets a copy
    bool lent_ = false;
    tCanInitConfig initConfig_{};

    CPollThread receive_;
    CPollThread status_;
    std::array<tCanMsg, kReceiveBatch> rxBuf_{};
    CBUSTraceItem rxRow_;
    tCanStatus statusRec_{};
    CBUSErrItem errRow_;
};
