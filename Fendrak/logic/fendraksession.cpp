/*
 * Drives the adapter for the demo dialog. Open sends one start-up configuration and starts a
 * receive thread. The setters push timing or termination changes, and Send builds a frame from the
 * form and retries Transmit. m_DeviceOpen and m_BusStarted record what must be undone, so Open,
 * Close and Shutdown undo only what is running. In every path the receive thread is joined before
 * StopBUS or CloseDevice. The thread shares the device and the sink with the user-interface thread
 * and is stopped through m_StopRequest, m_StopLock and m_StopWake.
 */
#include "fendraksession.h"

#include <chrono>
#include <system_error>

#include "fendraktexts.h"
#include "frametext.h"

CFendrakSession::CFendrakSession(IFendrakDevice& device, IFendrakView& view, ITraceRowSink& sink)
    : m_Device(device), m_View(view), m_Sink(sink)
{
}

CFendrakSession::~CFendrakSession()
{
    Shutdown();
}

void CFendrakSession::SelectBaudRate(int index)
{
    // A negative or too large index is ignored, so the previous timing stays.
    if (index >= 0 && static_cast<std::size_t>(index) < kBaudRateCount)
        m_Timing = BaudRateTable[static_cast<std::size_t>(index)];
}

void CFendrakSession::StopBusAndThread()
{
    // m_BusStarted is cleared before the calls, so a second call does nothing.
    if (m_BusStarted) {
        m_BusStarted = false;
        StopRcvThread();
        m_Device.StopBUS();
    }
}

void CFendrakSession::Open(const tFendrakForm& form)
{
    // Anything running is torn down first, so a repeated Open starts from a closed device.
    StopBusAndThread();
    if (m_DeviceOpen) {
        m_DeviceOpen = false;
        m_Device.CloseDevice();
    }

    // OpenDevice returns 0 on failure. m_DeviceOpen is already false here, so nothing needs
    // closing.
    if (m_Device.OpenDevice() == 0) {
        m_View.ShowMessage(fendrak_text::kOpenFailed);
        return;
    }
    TakeLength(form.DlcText);  // the length plays no part in opening

    // One enabled 32-bit mask bank with a zero mask: every frame passes.
    tCanInitConfig config{};
    config.Bank = 0;
    config.FilterMode = 0;
    config.Scale = 1;
    config.FR1 = 0;
    config.FR2 = 0;
    config.FIFO = 0;
    config.Enable = 1;
    config.WorkMode = static_cast<uint8_t>(form.WorkMode);
    config.BRP = m_Timing.BRP;
    config.SJW = m_Timing.SJW;
    config.TS1 = m_Timing.TS1;
    config.TS2 = m_Timing.TS2;
    config.ResCode = ResistorCodeOf(form.ResIndex);

    // A result below 1 counts as failure. The device opened above is closed again so that the
    // flags and the device agree.
    if (m_Device.SetInitConfig(config) < 1) {
        m_View.ShowMessage(fendrak_text::kOpenFailed);
        m_Device.CloseDevice();
        m_DeviceOpen = false;
        return;
    }

    // Without a receive thread the adapter still works for sending; the user
    // is told and the open goes on.
    StartRcvThread();
    // Both flags are set even when the thread did not start, so Close and Shutdown still stop the
    // bus and close the device.
    m_BusStarted = true;
    m_DeviceOpen = true;

    m_View.SetDeviceButtons(true);
    m_View.ShowMessage(fendrak_text::kOpenOk);
}

void CFendrakSession::Close()
{
    StopBusAndThread();
    const int result = m_Device.CloseDevice();
    // A nonzero CloseDevice result counts as success. The flag and the buttons are reset whatever
    // the result.
    m_View.ShowMessage(result != 0 ? fendrak_text::kCloseOk : fendrak_text::kCloseFailed);
    m_DeviceOpen = false;
    m_View.SetDeviceButtons(false);
}

void CFendrakSession::SetParam(const tFendrakForm& form)
{
    TakeLength(form.DlcText);  // nor in setting parameters
    tCanParam param{};
    param.WorkMode = static_cast<uint8_t>(form.WorkMode);
    param.BRP = m_Timing.BRP;
    param.SJW = m_Timing.SJW;
    param.TS1 = m_Timing.TS1;
    param.TS2 = m_Timing.TS2;
    // A result above zero counts as success. Only timing and work mode are sent; the termination
    // code is untouched.
    m_View.ShowMessage(m_Device.SetCANParam(param) > 0 ? fendrak_text::kSetOk : fendrak_text::kSetFailed);
}

void CFendrakSession::SetResistor(const tFendrakForm& form)
{
    // Only the resistor code goes out. Timing and work mode stay as last sent.
    const int result = m_Device.SetVRes(ResistorCodeOf(form.ResIndex));
    m_View.ShowMessage(result > 0 ? fendrak_text::kSetOk : fendrak_text::kSetFailed);
}

bool CFendrakSession::TakeLength(std::string_view dlcText)
{
    // On failure m_DataLength keeps its last good value. For example, after the text 5 and then 9,
    // it stays 5.
    const auto dlc = ParseDlcText(dlcText);
    if (!dlc) {
        m_View.ShowMessage(fendrak_text::kDlcRange);
        m_View.SelectLengthField();
        return false;
    }
    m_DataLength = *dlc;
    return true;
}

bool CFendrakSession::Send(const tFendrakForm& form)
{
    // A length the check refused is never sent, not even the one before it.
    if (!TakeLength(form.DlcText))
        return false;
    // Only m_DataLength bytes are read from the data text. With length 2 and text "11 22 33" the
    // frame carries 11 and 22, and the rest is zero.
    const tCanMsg msg = BuildFrame(ParseIdText(form.IdText), form.TypeIndex, form.FormatIndex, m_DataLength,
                                   ParseDataText(form.DataText, m_DataLength));
    return SendFrame(msg);
}

bool CFendrakSession::SendFrame(const tCanMsg& msg)
{
    bool sent = false;
    // At most kTransmitTries (3) calls are made; the loop ends at the first positive result.
    for (int attempt = 0; attempt < kTransmitTries && !sent; ++attempt)
        sent = m_Device.Transmit(msg) > 0;
    if (!sent)
        return false;
    // A trace row is written only for a frame that went out.
    CBUSTraceItem row = MakeTraceItem(msg, TraceDirection::Sent);
    m_Sink.AddTrace(row);
    return true;
}

void CFendrakSession::Shutdown()
{
    // The thread is joined whether or not the bus was started, so it never outlives the device.
    StopRcvThread();
    if (m_BusStarted) {
        m_BusStarted = false;
        m_Device.StopBUS();
    }
    if (m_DeviceOpen) {
        m_DeviceOpen = false;
        m_Device.CloseDevice();
    }
}

bool CFendrakSession::StartRcvThread()
{
    StopRcvThread();  // at most one thread at a time
    // The flag is reset before the thread starts. A true left over from the last stop would end
    // the new loop at once.
    m_StopRequest = false;
    try {
        // std::thread reports a failure to start by throwing std::system_error. m_Thread then
        // stays not joinable, and IsReceiving is false.
        m_Thread = std::thread([this] { GetRcvThread(); });
    } catch (const std::system_error&) {
        m_View.ShowMessage(fendrak_text::kThreadFailed);
        return false;
    }
    return true;
}

void CFendrakSession::StopRcvThread()
{
    if (!m_Thread.joinable())
        return;
    {
        // Setting the flag under the mutex keeps it from landing between the waiter's predicate
        // check and its sleep. Otherwise the wakeup would be lost and the join delayed by up to
        // one period.
        std::lock_guard<std::mutex> guard(m_StopLock);
        m_StopRequest = true;
    }
    m_StopWake.notify_all();
    // The thread sees the flag at its next wait or loop test and returns, so the join ends.
    m_Thread.join();
}

void CFendrakSession::GetRcvThread()
{
    CBUSTraceItem row;
    while (!m_StopRequest) {
        // Receive fills at most kReceiveBatch entries of m_RcvBuffer. A zero or negative count
        // skips the loop.
        int count = m_Device.Receive(m_RcvBuffer, kReceiveBatch);
        // A larger count is capped so the loop never reads past the 200-entry buffer.
        if (count > kReceiveBatch)
            count = kReceiveBatch;
        for (int i = 0; i < count; ++i) {
            // One row object is reused and refilled for every frame. The sink gets it by reference
            // on each call.
            BuildTraceItem(row, m_RcvBuffer[i], TraceDirection::Received);
            m_Sink.AddTrace(row);
        }
        std::unique_lock<std::mutex> lock(m_StopLock);
        // Waits kReceivePeriodMs (2 ms) between polls. The predicate lets a stop request end the
        // wait at once.
        m_StopWake.wait_for(lock, std::chrono::milliseconds(kReceivePeriodMs), [this] { return m_StopRequest.load(); });
    }
}
