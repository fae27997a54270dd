// What the demo does with the adapter: open with the start-up configuration,
// close, change parameters and termination, send one frame, and a receive
// thread that turns every received frame into a trace row.
//
// The session owns the order of the library calls: the receive thread is
// always stopped and joined before the bus is stopped and the device closed,
// so the library is never closed while the thread may still call it.
// It reaches the outside through three small interfaces, so it runs without
// windows and against any device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "bustables.h"
#include "bustraceitem.h"
#include "fendrakform.h"
#include "pexadrin.h"

// The library functions the demo calls.
class IFendrakDevice {
public:
    virtual ~IFendrakDevice() = default;
    virtual int OpenDevice() = 0;
    virtual int CloseDevice() = 0;
    virtual int SetInitConfig(const tCanInitConfig& config) = 0;
    virtual int StopBUS() = 0;
    virtual int SetCANParam(const tCanParam& param) = 0;
    virtual int SetVRes(int code) = 0;
    virtual int Transmit(const tCanMsg& msg) = 0;
    virtual int Receive(tCanMsg* msgs, int max) = 0;
};

// The device library itself.
class CPexadrinDevice final : public IFendrakDevice {
public:
    int OpenDevice() override;
    int CloseDevice() override;
    int SetInitConfig(const tCanInitConfig& config) override;
    int StopBUS() override;
    int SetCANParam(const tCanParam& param) override;
    int SetVRes(int code) override;
    int Transmit(const tCanMsg& msg) override;
    int Receive(tCanMsg* msgs, int max) override;
};

// The dialog as the session sees it (user-interface thread only).
class IFendrakView {
public:
    virtual ~IFendrakView() = default;
    // One OK box with the program's title as caption.
    virtual void ShowMessage(std::string_view utf8Text) = 0;
    // running: close, set-parameter, set-resistor and send enabled, open
    // disabled; otherwise the other way round.
    virtual void SetDeviceButtons(bool running) = 0;
    // After the range message: the focus goes to the length field with its
    // text selected, so the user can correct it at once.
    virtual void SelectLengthField() = 0;
};

// Where the rows go. Called from the receive thread and the user-interface
// thread; must not touch a window.
class ITraceRowSink {
public:
    virtual ~ITraceRowSink() = default;
    virtual void AddTrace(CBUSTraceItem& row) = 0;
};

class CFendrakSession {
public:
    static constexpr int kReceiveBatch = 200;
    static constexpr int kReceivePeriodMs = 2;
    static constexpr int kTransmitTries = 3;

    CFendrakSession(IFendrakDevice& device, IFendrakView& view, ITraceRowSink& sink);
    // Runs Shutdown().
    ~CFendrakSession();
    CFendrakSession(const CFendrakSession&) = delete;
    CFendrakSession& operator=(const CFendrakSession&) = delete;

    // A new rate choice: an index below 16 loads its row into the current
    // timing; nothing is sent until the next open or set-parameters.
    void SelectBaudRate(int index);
    const tBaudTiming& CurrentTiming() const { return m_Timing; }

    // Opening, setting parameters and sending take the values of the
    // controls first; on the way the length field is range-checked (see
    // TakeLength). Only sending stops at a bad length.

    // Stops and closes whatever runs, opens, sends the start-up
    // configuration and starts the receive thread.
    void Open(const tFendrakForm& form);
    void Close();
    void SetParam(const tFendrakForm& form);
    void SetResistor(const tFendrakForm& form);

    // Sends the frame of the form's send fields. A length outside 0..8 sends
    // nothing. Transmit is tried up to three times; a frame that went out
    // becomes a "发送" row, a failed send is silent. Returns true when the
    // frame went out.
    bool Send(const tFendrakForm& form);

    // The end of the program: stop and join the receive thread, stop the bus,
    // close the device. No message.
    void Shutdown();

    bool IsDeviceOpen() const { return m_DeviceOpen; }
    bool IsBusStarted() const { return m_BusStarted; }
    bool IsReceiving() const { return m_Thread.joinable(); }
    // The range check of the length field: a text holding 0 to 8 becomes
    // the data length; any other text shows the range message, selects the
    // field and leaves the data length as it was. True when the text passed.
    bool TakeLength(std::string_view dlcText);
    // The length the last check took (8 at the start, or as loaded).
    uint8_t DataLength() const { return m_DataLength; }
    void SetDataLength(uint8_t dlc) { m_DataLength = dlc > 8 ? 8 : dlc; }

private:
    bool SendFrame(const tCanMsg& msg);
    void StopBusAndThread();
    bool StartRcvThread();
    void StopRcvThread();
    void GetRcvThread();

    IFendrakDevice& m_Device;
    IFendrakView& m_View;
    ITraceRowSink& m_Sink;

    tBaudTiming m_Timing = BaudRateTable[7];
    bool m_DeviceOpen = false;
    bool m_BusStarted = false;
    uint8_t m_DataLength = 8;

    std::thread m_Thread;
    std::mutex m_StopLock;
    std::condition_variable m_StopWake;
    std::atomic<bool> m_StopRequest{false};
    tCanMsg m_RcvBuffer[kReceiveBatch]{};
};
