// Fakes of the send suites: a tick the test drives by hand on a 10 ms
// clock, a frame output that records when each frame went out, and a dialog
// host that keeps the control values and records what the user would see;
// and the whole-file reads and writes the file tests compare bytes with.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "cansenddatalogic.h"
#include "sendengine.h"

inline std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class FakeTimer : public ISendTimer {
public:
    int startResult = 10;
    int starts = 0;
    int stops = 0;
    bool running = false;
    uint32_t period = 0;

    int Start(uint32_t periodMs, std::function<void()> tick) override
    {
        ++starts;
        if (startResult >= 1) {
            tick_ = std::move(tick);
            running = true;
            period = periodMs;
        }
        return startResult;
    }
    void Stop() override
    {
        ++stops;
        running = false;
    }
    // One expiry: the tick runs when the timer is running.
    void Fire()
    {
        if (running && tick_)
            tick_();
    }

private:
    std::function<void()> tick_;
};

struct SentFrame {
    int timeMs;
    t_TxDataInfo rec;
};

// Records every frame with the clock's time.
class RecordingOut : public IFrameOut {
public:
    int nowMs = 0;
    std::vector<SentFrame> sent;
    int SendOneFrame(const t_TxDataInfo& rec) override
    {
        sent.push_back({nowMs, rec});
        return 1;
    }
    std::vector<int> Times() const
    {
        std::vector<int> t;
        for (const SentFrame& f : sent)
            t.push_back(f.timeMs);
        return t;
    }
    // The identifiers sent, in order.
    std::vector<uint32_t> Ids() const
    {
        std::vector<uint32_t> ids;
        for (const SentFrame& f : sent)
            ids.push_back(f.rec.CurId);
        return ids;
    }
};

class FakeSendHost : public ISendDlgHost {
public:
    tTxEntryTexts entry;
    std::vector<std::string> messages;
    std::vector<TxCountField> focused;
    std::vector<uint8_t> selection;
    int listChanges = 0;
    std::atomic<int> stateChanges{0};
    std::function<void()> onMessage;

    tTxEntryTexts ReadEntry() override { return entry; }
    void WriteEntry(const tTxEntryTexts& t) override { entry = t; }
    void FocusCountField(TxCountField f) override { focused.push_back(f); }
    void ListChanged(bool) override { ++listChanges; }
    std::vector<uint8_t> ListSelection() override { return selection; }
    void ShowMessage(const std::string& text) override
    {
        messages.push_back(text);
        if (onMessage)
            onMessage();
    }
    void SendingStateChanged() override { stateChanges.fetch_add(1); }
};

// A record as a list row or the entry would carry it.
inline t_TxDataInfo Rec(uint32_t id, uint32_t frames, uint32_t interval, uint8_t type = 0, uint8_t dlc = 8)
{
    t_TxDataInfo r;
    r.Id = id;
    r.Frames = frames;
    r.Interval = interval;
    r.Type = type;
    r.Dlc = dlc;
    r.Times = 1;
    return r;
}
