// Fakes shared by the connection suites: a host that records what the user
// would see, a poster whose calls the test runs when it chooses, a device
// whose results the test sets, and sinks backed by the real row stores.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "connection.h"
#include "setparamlogic.h"
#include "tracestore.h"

// Implements both host interfaces: the ribbon getters return the fields as they stand, and each
// user-visible call is appended to a vector for the tests to check.
class FakeHost : public IConnectionHost, public ISetParamHost {
public:
    // Ribbon
    int workMode = 0;
    int baudIndex = 7;
    int frameType = 0;
    std::string filterIdText = "00000000";
    bool quickFilter = false;
    int resistorIndex = 0;
    // Recorded
    std::vector<std::string> messages;
    std::vector<std::string> paneTexts;
    std::vector<int> ribbonModeSelections;
    std::vector<int> ribbonRateSelections;
    int pauseOffCount = 0;
    int stopAllSendingCount = 0;
    // Atomic because PostDeviceLost runs on the status thread while the test reads these.
    std::atomic<int> deviceLostPosts{0};
    std::atomic<uint32_t> lastLostConnection{0};
    std::function<void()> onStopAllSending;
    // Runs while a box is up (a modal box dispatches queued events).
    std::function<void()> onMessage;
    // When set, SetTracePauseOff clears the flag the receive side reads.
    std::atomic<bool>* pauseFlag = nullptr;

    int RibbonWorkMode() override { return workMode; }
    int RibbonBaudIndex() override { return baudIndex; }
    int RibbonFrameType() override { return frameType; }
    std::string RibbonFilterIdText() override { return filterIdText; }
    bool QuickFilterOn() override { return quickFilter; }
    int RibbonResistorIndex() override { return resistorIndex; }
    void SetRibbonResistorIndex(int index) override { resistorIndex = index; }
    void ShowMessage(const std::string& text) override
    {
        messages.push_back(text);
        if (onMessage)
            onMessage();
    }
    void SetStatusPaneText(const std::string& text) override { paneTexts.push_back(text); }
    void ClearStatusPaneText(const std::string& text) override
    {
        // Appends an empty text only when the pane still shows the given text, so clearing an
        // older text keeps a newer one.
        if (!paneTexts.empty() && paneTexts.back() == text)
            paneTexts.push_back("");
    }
    void SetTracePauseOff() override
    {
        ++pauseOffCount;
        if (pauseFlag)
            pauseFlag->store(false);
    }
    void StopAllSending() override
    {
        ++stopAllSendingCount;
        if (onStopAllSending)
            onStopAllSending();
    }
    void PostDeviceLost(uint32_t connection) override
    {
        lastLostConnection.store(connection);
        deviceLostPosts.fetch_add(1);
    }
    void SelectRibbonWorkMode(int index) override { ribbonModeSelections.push_back(index); }
    void SelectRibbonBaudRate(int index) override { ribbonRateSelections.push_back(index); }
};

class QueuePoster : public IUiPoster {
public:
    void Post(std::function<void()> fn) override
    {
        std::lock_guard<std::mutex> lock(m_);
        q_.push_back(std::move(fn));
    }
    // Each function is taken under the lock and run outside it, so work posted by a running
    // function is run by the same call; the result counts every function run.
    int RunAll()
    {
        int n = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (q_.empty())
                    return n;
                fn = std::move(q_.front());
                q_.pop_front();
            }
            fn();
            ++n;
        }
    }
    size_t Pending()
    {
        std::lock_guard<std::mutex> lock(m_);
        return q_.size();
    }

private:
    std::mutex m_;
    std::deque<std::function<void()>> q_;
};

// A device whose results the test sets; logs every call as text.
class FakeDevice : public IDeviceCalls {
public:
    // Results returned by the matching calls; DetectBaudRate uses detectResults instead.
    int openResult = 1, closeResult = 1, stopResult = 1, initResult = 22, paramResult = 2, filterResult = 2,
        vresResult = 2;
    std::deque<int> detectResults;  // popped per call; 2 when empty
    std::atomic<int> statusResult{10};
    std::atomic<uint32_t> esr{0};
    std::vector<std::string> log;
    tCanInitConfig lastInit{};
    tCanParam lastParam{};
    tCanFilter lastFilter{};
    int lastVRes = -1;
    // Runs before CloseDevice logs and returns.
    std::function<void()> onClose;

    void QueueFrames(const std::vector<tCanMsg>& frames)
    {
        std::lock_guard<std::mutex> lock(m_);
        frames_.insert(frames_.end(), frames.begin(), frames.end());
    }

    int OpenDevice() override { return Log("open", openResult); }
    int CloseDevice() override
    {
        if (onClose)
            onClose();
        return Log("close", closeResult);
    }
    int StopBUS() override { return Log("stopbus", stopResult); }
    int SetInitConfig(const tCanInitConfig& cfg) override
    {
        lastInit = cfg;
        return Log("init", initResult);
    }
    int SetCANParam(const tCanParam& p) override
    {
        lastParam = p;
        return Log("param", paramResult);
    }
    int SetFastFilter(const tCanFilter& f) override
    {
        lastFilter = f;
        return Log("fastfilter", filterResult);
    }
    int SetFilter(const tCanFilter& f) override
    {
        lastFilter = f;
        return Log("filter", filterResult);
    }
    int SetVRes(int code) override
    {
        lastVRes = code;
        return Log("vres", vresResult);
    }
    int DetectBaudRate(int flag) override
    {
        int r = 2;
        if (!detectResults.empty()) {
            r = detectResults.front();
            detectResults.pop_front();
        }
        return Log("detect" + std::to_string(flag), r);
    }
    // Moves up to max queued frames into msgs in arrival order and returns how many.
    int Receive(tCanMsg* msgs, int max) override
    {
        std::lock_guard<std::mutex> lock(m_);
        int n = 0;
        while (n < max && !frames_.empty()) {
            msgs[n++] = frames_.front();
            frames_.pop_front();
        }
        return n;
    }
    // Transmits are logged as "transmit" with the frame kept (thread-safe).
    std::atomic<int> transmitResult{1};
    int Transmit(const tCanMsg& msg) override
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            transmitted_.push_back(msg);
        }
        return Log("transmit", transmitResult.load());
    }
    std::vector<tCanMsg> Transmitted()
    {
        std::lock_guard<std::mutex> lock(m_);
        return transmitted_;
    }
    // log is written under m_, so tests with a running thread read it through this copy.
    std::vector<std::string> LogCopy()
    {
        std::lock_guard<std::mutex> lock(m_);
        return log;
    }
    int ReadStatus(tCanStatus& s) override
    {
        const int r = statusResult.load();
        // Only a positive result fills the record; zero or a negative result leaves s as it was.
        if (r > 0) {
            s.Word0 = 0;
            s.ESR = esr.load();
        }
        return r;
    }

private:
    // Takes the text by value and moves it into log under the mutex shared with the frame and
    // transmit queues.
    int Log(std::string what, int r)
    {
        std::lock_guard<std::mutex> lock(m_);
        log.push_back(std::move(what));
        return r;
    }
    std::mutex m_;
    std::deque<tCanMsg> frames_;
    std::vector<tCanMsg> transmitted_;
};

class StoreTraceSink : public ITraceSink {
public:
    CTraceStore store;
    std::atomic<int> queued{0};
    // Runs after each stored row, letting a test change state such as the pause flag in the middle
    // of a batch.
    std::function<void(CBUSTraceItem&)> afterAdd;
    void AddTrace(CBUSTraceItem& row) override
    {
        store.AddItem(row);
        if (afterAdd)
            afterAdd(row);
    }
    // Only counts the requests; the rows are not kept.
    void QueueForRealTimeSave(const CBUSTraceItem&) override { queued.fetch_add(1); }
};

class StoreErrSink : public IErrSink {
public:
    CErrStore store;
    void AddErr(CBUSErrItem& row) override { store.AddItem(row); }
};

// A scratch application folder with AppInfo/ inside, removed at the end.
class TempAppDir {
public:
    TempAppDir()
    {
        // mkdtemp replaces the six X with a unique suffix and creates the folder, which is why the
        // template is a writable array.
        char tmpl[] = "/tmp/mvconnXXXXXX";
        dir_ = mkdtemp(tmpl);
        std::filesystem::create_directories(dir_ / "AppInfo");
    }
    ~TempAppDir() { std::filesystem::remove_all(dir_); }
    // The ini file itself is not created, so tests start with no stored record.
    std::string Ini() const { return (dir_ / "AppInfo" / "CANInfo.ini").string(); }
    std::filesystem::path Dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

inline tCanMsg Frame(uint32_t id, uint8_t ide, uint8_t rtr, uint8_t dlc, std::vector<uint8_t> data = {})
{
    tCanMsg m{};
    m.ID = id;
    m.IDE = ide;
    m.RTR = rtr;
    m.DLC = dlc;
    // At most 8 data bytes are copied, and DLC is set apart from the data length.
    for (size_t i = 0; i < data.size() && i < 8; ++i)
        m.Data[i] = data[i];
    return m;
}

inline tCanMsg MarkerFrame(uint8_t data0, uint8_t ts1, uint8_t ts2, uint16_t brp)
{
    // All-ones ID, IDE, RTR and DLC mark the frame. The data bytes hold data0, TS2, TS1, the high
    // and low bytes of BRP, then 0xFF padding.
    return Frame(0xFFFFFFFFu, 0xFF, 0xFF, 0xFF,
                 {data0, ts2, ts1, static_cast<uint8_t>(brp >> 8), static_cast<uint8_t>(brp & 0xFF), 0xFF, 0xFF,
                  0xFF});
}
