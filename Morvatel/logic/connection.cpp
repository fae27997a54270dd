/*
 * Runs the device connection: opening and configuring the adapter, the receive and status polling
 * threads, and stopping, reconnecting and lending the device. ReceiveBatch and StatusPoll are the
 * thread bodies; the first moves a batch of frames into the trace and the real-time save, the
 * second turns the error status word into an error row or posts a device loss. connection_ is
 * raised at each open and each lend, and the status thread captures it, so a loss reported for an
 * older session is ignored. StopSequence stops the threads first, then sending and baud detection,
 * then the bus and the device, so no thread keeps polling a closed device.
 */
#include "connection.h"

#include <chrono>
#include <cstdio>

#include "bustables.h"
#include "morvateltexts.h"
#include "quickfilter.h"

void BuildErrItem(CBUSErrItem& row, uint32_t& word)
{
    using namespace morvatel::text;
    // Levels are tested from the most severe down, so a word with both bit 2 and bit 0 set (0x5)
    // shows as bus-off.
    if (word & 0x4u)
        row.ErrLevel = kErrLevelBusOff;
    else if (word & 0x2u)
        row.ErrLevel = kErrLevelPassive;
    else if (word & 0x1u)
        row.ErrLevel = kErrLevelWarning;
    else
        row.ErrLevel = "";
    // Bits 4 to 6 hold the error code; code 7 becomes 0 and is also cleared in the caller's word,
    // which is a reference: 0x75 leaves word as 0x05 and code 0.
    unsigned code = (word >> 4) & 0x7u;
    if (code == 7) {
        word &= ~0x70u;
        code = 0;
    }
    row.ErrType = BusErrorNames[code];
    char text[96];
    // Bits 24 to 31 and 16 to 23 are the two counter values; snprintf cuts the text to fit the
    // 96-byte buffer.
    std::snprintf(text, sizeof text, kErrCounters, static_cast<int>((word >> 24) & 0xFFu),
                  static_cast<int>((word >> 16) & 0xFFu));
    row.ErrText = text;
}

int ReceiveBatch(IDeviceCalls& dev, tCanMsg* buf, const std::atomic<bool>& pause, CSetParamLogic* dlg,
                 ITraceSink& sink, CBUSTraceItem& row)
{
    int n = dev.Receive(buf, kReceiveBatch);
    if (n <= 0)
        return 0;
    // A count above the buffer size is cut to kReceiveBatch, so the loop never reads past buf.
    if (n > kReceiveBatch)
        n = kReceiveBatch;
    // Paused: the frames are taken from the library and dropped; only a
    // detection marker still reaches the dialog, so that a detection started
    // while the trace is paused can finish.
    if (pause.load(std::memory_order_relaxed) && !(dlg && dlg->IsDetecting()))
        return n;
    for (int i = 0; i < n; ++i) {
        const tCanMsg& msg = buf[i];
        if (dlg && dlg->IsDetecting() && IsBaudMarkerFrame(msg)) {
            // The dialog may have stopped since the test above; then the
            // marker is an ordinary frame.
            if (dlg->OfferDetectedBaudRate(DetBaudInfoFromMarker(msg)))
                continue;
        }
        // Pause is tested again per frame: if it is set during a batch, the rest of the frames are
        // dropped while markers still reach the dialog.
        if (pause.load(std::memory_order_relaxed))
            continue;
        // The same row object is rebuilt for every frame of the batch.
        BuildTraceItem(row, msg, TraceDirection::Received);
        sink.AddTrace(row);
        sink.QueueForRealTimeSave(row);
    }
    return n;
}

void StatusPoll(IDeviceCalls& dev, tCanStatus& status, IConnectionHost& host, IErrSink& errs, CBUSErrItem& row,
                uint32_t connection)
{
    const int r = dev.ReadStatus(status);
    // A negative result is a lost device; the post carries this thread's connection number, which
    // OnDeviceLost compares.
    if (r < 0) {
        host.PostDeviceLost(connection);
        return;
    }
    // Nothing read, or an all-clear status word, adds no error row.
    if (r == 0 || status.ESR == 0)
        return;
    BuildErrItem(row, status.ESR);
    errs.AddErr(row);
}

CConnectionController::CConnectionController(IDeviceCalls& dev, IConnectionHost& host, ITraceSink& trace,
                                             IErrSink& errs, const std::atomic<bool>& pause)
    : dev_(dev), host_(host), trace_(trace), errs_(errs), pause_(pause)
{
}

CConnectionController::~CConnectionController()
{
    // The owner runs Shutdown; this only makes sure no thread outlives us.
    receive_.Stop();
    status_.Stop();
}

int CConnectionController::ResistorIndexChecked()
{
    int index = host_.RibbonResistorIndex();
    // An out-of-range index becomes 0 both here and on the ribbon, so the ribbon shows the
    // resistor actually used.
    if (index < 0 || index >= static_cast<int>(kResistorCount)) {
        index = 0;
        host_.SetRibbonResistorIndex(0);
    }
    return index;
}

void CConnectionController::BuildInitConfig()
{
    // Without the parameter dialog the default parameters give the timing.
    const tParamData param = dlg_ ? dlg_->Param() : DefaultParamData();
    initConfig_.WorkMode = static_cast<uint8_t>(host_.RibbonWorkMode());
    CopyTiming(param, initConfig_);
    const tCanFilter f = BuildQuickFilter(host_.QuickFilterOn(), host_.RibbonFilterIdText(), host_.RibbonFrameType());
    initConfig_.Bank = f.Bank;
    initConfig_.FilterMode = f.FilterMode;
    initConfig_.Scale = f.Scale;
    initConfig_.FIFO = f.FIFO;
    initConfig_.Enable = f.Enable;
    initConfig_.FR1 = f.FR1;
    initConfig_.FR2 = f.FR2;
    // The index was range-checked just above, so it stays inside ResistorCodes.
    initConfig_.ResCode = ResistorCodes[static_cast<std::size_t>(ResistorIndexChecked())];
}

int CConnectionController::StopSequence()
{
    StopReceiveThread();
    StopStatusThread();
    host_.StopAllSending();
    if (dlg_)
        dlg_->StopBaudDetect();
    dev_.StopBUS();
    const int closed = dev_.CloseDevice();
    // Closing also ends any lending, so a later TakeDeviceBack does nothing.
    connected_.store(false);
    lent_ = false;
    return closed;
}

int CConnectionController::OpenAndConfigure()
{
    // OpenDevice returning 0 is a failure: -1, and connection_ is not raised.
    if (dev_.OpenDevice() == 0)
        return -1;
    // Raised before the threads start, so the status thread captures the new number.
    ++connection_;
    BuildInitConfig();
    if (dev_.SetInitConfig(initConfig_) > 0) {
        StartReceiveThread();
        StartStatusThread();
        connected_.store(true);
        // Connected again: a loss the pane reported is over.
        host_.ClearStatusPaneText(morvatel::text::kPaneDeviceLost);
        host_.ClearStatusPaneText(morvatel::text::kPaneDeviceLostReconnect);
        return 1;
    }
    // A failed configuration closes the device again; connection_ stays raised, so events of the
    // previous session are still ignored.
    dev_.CloseDevice();
    connected_.store(false);
    return 0;
}

void CConnectionController::OnConnectDevice()
{
    // No timed sending may run into the device being opened.
    if (connected_.load())
        StopSequence();
    else
        host_.StopAllSending();
    const int r = OpenAndConfigure();
    host_.ShowMessage(r > 0 ? morvatel::text::kDeviceStarted : morvatel::text::kDeviceStartFailed);
}

void CConnectionController::ReconnectDevice()
{
    if (connected_.load())
        return;
    host_.StopAllSending();
    // Unlike OnConnectDevice, a reconnect shows no message box.
    OpenAndConfigure();
}

void CConnectionController::OnDisconnectDevice()
{
    // The flag is cleared before the box: a device-lost event that the box's
    // message loop dispatches must not run the stop sequence a second time.
    const int closed = StopSequence();
    host_.ShowMessage(closed != 0 ? morvatel::text::kDeviceClosed : morvatel::text::kDeviceCloseFailed);
}

void CConnectionController::OnDeviceLost(uint32_t connection)
{
    // An event that waited in the queue while its connection was closed and
    // a new one opened must not close the new one.
    if (connection != connection_)
        return;
    host_.SetStatusPaneText(morvatel::text::kPaneDeviceLost);
    // Lent to an update engine: the engine's end takes the connection back.
    if (connected_.load() && !lent_)
        StopSequence();
}

bool CConnectionController::LendDevice()
{
    if (!connected_.load() || lent_)
        return false;
    // Lending stops the threads but leaves the device open and connected_ true; raising
    // connection_ makes any loss the stopped status thread posted stale.
    StopReceiveThread();
    StopStatusThread();
    host_.StopAllSending();
    if (dlg_)
        dlg_->StopBaudDetect();
    lent_ = true;
    ++connection_;
    return true;
}

void CConnectionController::TakeDeviceBack()
{
    if (!lent_)
        return;
    // lent_ is cleared first; if the device was closed while lent, the threads are not restarted.
    lent_ = false;
    if (!connected_.load())
        return;
    StartReceiveThread();
    StartStatusThread();
}

void CConnectionController::CloseDeviceSession()
{
    if (connected_.load())
        StopSequence();
}

void CConnectionController::CloseDeviceSessionAskReconnect()
{
    host_.SetStatusPaneText(morvatel::text::kPaneDeviceLostReconnect);
    CloseDeviceSession();
}

void CConnectionController::OnQuickSetParam()
{
    const int mode = host_.RibbonWorkMode();
    const int rate = host_.RibbonBaudIndex();
    // The dialog takes the ribbon values first, so its Param() below reflects them.
    if (dlg_) {
        dlg_->SetWorkMode(mode);
        dlg_->ApplyBaudIndex(rate);
        dlg_->WriteParamData();
        dlg_->StopBaudDetect();
    }
    tCanParam p = CanParamOf(dlg_ ? dlg_->Param() : DefaultParamData());
    // The ribbon's work mode overrides the one from the parameters.
    p.WorkMode = static_cast<uint8_t>(mode);
    const int r = dev_.SetCANParam(p);
    host_.ShowMessage(r > 0 ? morvatel::text::kSetOk : morvatel::text::kSetFailed);
}

void CConnectionController::ApplyQuickFilter()
{
    const tCanFilter f = BuildQuickFilter(host_.QuickFilterOn(), host_.RibbonFilterIdText(), host_.RibbonFrameType());
    const int r = dev_.SetFastFilter(f);
    host_.ShowMessage(r > 0 ? morvatel::text::kSetOk : morvatel::text::kSetFailed);
}

void CConnectionController::OnSetTermination()
{
    const int index = ResistorIndexChecked();
    const int r = dev_.SetVRes(ResistorCodes[static_cast<std::size_t>(index)]);
    host_.ShowMessage(r > 0 ? morvatel::text::kSetOk : morvatel::text::kSetFailed);
}

bool CConnectionController::StartReceiveThread()
{
    // A thread that already runs is kept; false without a message.
    if (receive_.Exists())
        return false;
    // The body reuses the rxBuf_ and rxRow_ members, which the Exists check above limits to one
    // receive thread.
    const bool ok = receive_.Start(
        [this] { ReceiveBatch(dev_, rxBuf_.data(), pause_, dlg_, trace_, rxRow_); },
        std::chrono::milliseconds(kReceivePauseMs));
    if (!ok) {
        host_.ShowMessage(morvatel::text::kThreadCreateFailed);
        return false;
    }
    // A started receive thread also switches the trace pause off.
    host_.SetTracePauseOff();
    return true;
}

bool CConnectionController::StopReceiveThread()
{
    if (!receive_.Stop())
        return false;
    host_.SetTracePauseOff();
    return true;
}

bool CConnectionController::StartStatusThread()
{
    if (status_.Exists())
        return false;
    // connection_ is captured by value at start, so each status thread reports losses under the
    // session it was started in.
    const bool ok = status_.Start([this, connection = connection_] {
        StatusPoll(dev_, statusRec_, host_, errs_, errRow_, connection);
    },
                                  std::chrono::milliseconds(kStatusPauseMs));
    if (!ok) {
        host_.ShowMessage(morvatel::text::kThreadCreateFailed);
        return false;
    }
    return true;
}

bool CConnectionController::StopStatusThread() { return status_.Stop(); }

void CConnectionController::Shutdown()
{
    ShutdownThreads();
    ShutdownDevice();
}

void CConnectionController::ShutdownThreads()
{
    host_.StopAllSending();
    StopReceiveThread();
    StopStatusThread();
}

void CConnectionController::ShutdownDevice()
{
    // Unlike StopSequence this leaves the threads, sending and lent_ alone; Shutdown runs
    // ShutdownThreads first.
    if (connected_.load()) {
        // A detection is ended while the adapter can still be told so.
        if (dlg_)
            dlg_->StopBaudDetect();
        dev_.StopBUS();
        dev_.CloseDevice();
        connected_.store(false);
    }
}
