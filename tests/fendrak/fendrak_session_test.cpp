// The demo's device session against the emulated adapter: the order of the
// library calls, the start-up configuration on the wire, sending with its
// retries, the receive thread and its end before the device is closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fendraksession.h"
#include "fendraktexts.h"
#include "usbemu.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each sscanf reads up to two hex digits, skipping leading blanks; %n gives how many characters
// that took, so the pointer advances past them. The loop ends when no further byte can be read.
Bytes Hex(const char* text)
{
    Bytes out;
    unsigned v = 0;
    int n = 0;
    while (std::sscanf(text, "%2x%n", &v, &n) == 1) {
        out.push_back(static_cast<uint8_t>(v));
        text += n;
    }
    return out;
}

// Copies the index-th command logged for adapter 0 into a vector of at most 64 bytes, or returns
// an empty vector when the emulator reports a negative length.
Bytes LoggedCommand(int index)
{
    uint8_t buf[64];
    const int n = usbemu_log_get(0, index, buf, sizeof buf);
    return n < 0 ? Bytes{} : Bytes(buf, buf + n);
}

// The first byte of each logged command, in log order, so a test can compare just the sequence of
// command codes; at(0) throws if a logged command is empty.
std::vector<uint8_t> LoggedCodes()
{
    std::vector<uint8_t> codes;
    for (int i = 0; i < usbemu_log_count(0); ++i)
        codes.push_back(LoggedCommand(i).at(0));
    return codes;
}

// The library, with a record of what the session asked of it and when.
// The library throws away what is waiting on the stream when its reader
// starts; frames meant for the test go out after that first read.
void WaitForStreamReader()
{
    // Polls every 5 ms up to 12000 times, about a minute, until the first stream read. An ASSERT
    // in a void helper only leaves the helper, but it still marks the test as failed.
    for (int i = 0; i < 12000 && usbemu_stream_read_count(0) < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(usbemu_stream_read_count(0), 1);
}

// Forwards every call to the real device, noting the name of each open, config, stop, param, vres
// and close call under a lock. Transmit and Receive are only counted. failTransmits_ makes that
// many following Transmit calls return 0 without reaching the real device.
class CRecordingDevice final : public IFendrakDevice {
public:
    int OpenDevice() override
    {
        Note("open");
        closed_ = false;
        return real_.OpenDevice();
    }
    int CloseDevice() override
    {
        Note("close");
        // How many Receive calls were running at the moment of closing; a value of 0 shows the
        // receive thread had finished first. It stays -1 until the first close.
        inFlightAtClose_ = inFlight_.load();
        closed_ = true;
        return real_.CloseDevice();
    }
    int SetInitConfig(const tCanInitConfig& c) override
    {
        Note("config");
        return real_.SetInitConfig(c);
    }
    int StopBUS() override
    {
        Note("stop");
        return real_.StopBUS();
    }
    int SetCANParam(const tCanParam& p) override
    {
        Note("param");
        return real_.SetCANParam(p);
    }
    int SetVRes(int code) override
    {
        Note("vres");
        return real_.SetVRes(code);
    }
    int Transmit(const tCanMsg& m) override
    {
        ++transmitCalls_;
        if (failTransmits_ > 0) {
            --failTransmits_;
            return 0;
        }
        return real_.Transmit(m);
    }
    int Receive(tCanMsg* msgs, int max) override
    {
        // The counter brackets the real call so CloseDevice can see an overlapping Receive, and
        // any call made after a close is counted separately.
        ++inFlight_;
        if (closed_)
            ++receivesAfterClose_;
        ++receives_;
        const int n = real_.Receive(msgs, max);
        --inFlight_;
        return n;
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> g(lock_);
        return calls_;
    }

    std::atomic<int> transmitCalls_{0};
    int failTransmits_ = 0;
    std::atomic<int> inFlight_{0};
    std::atomic<int> inFlightAtClose_{-1};
    std::atomic<int> receivesAfterClose_{0};
    std::atomic<long> receives_{0};

private:
    void Note(const char* what)
    {
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back(what);
    }

    CPexadrinDevice real_;
    std::atomic<bool> closed_{true};
    std::mutex lock_;
    std::vector<std::string> calls_;
};

// Keeps the messages in order. SelectLengthField is stored as a marker message so tests can check
// where it falls among the texts. running holds the last button state as 0 or 1, or -1 until the
// session first sets it.
class CFakeView final : public IFendrakView {
public:
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    void SetDeviceButtons(bool r) override { running = r; }
    void SelectLengthField() override { messages.emplace_back("<length field selected>"); }

    std::vector<std::string> messages;
    int running = -1;  // -1: never set
};

// Rows may arrive from the receive thread, so they are stored under the mutex and every waiter is
// woken. WaitFor blocks until at least n rows exist or the timeout passes, 60 s by default.
class CRowSink final : public ITraceRowSink {
public:
    void AddTrace(CBUSTraceItem& row) override
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            rows_.push_back(row);
        }
        wake_.notify_all();
    }
    bool WaitFor(std::size_t n, int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> g(lock_);
        // The predicate also covers rows that arrived before the wait began, and spurious wakeups.
        return wake_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return rows_.size() >= n; });
    }
    std::vector<CBUSTraceItem> Rows()
    {
        std::lock_guard<std::mutex> g(lock_);
        return rows_;
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<CBUSTraceItem> rows_;
};

// SetUp closes any device the library still holds and resets the emulator. TearDown shuts the
// session down before the final library close.
class FendrakSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAN_USB_CloseDevice();
        usbemu_reset();
    }
    void TearDown() override
    {
        session.Shutdown();
        CAN_USB_CloseDevice();
    }

    CRecordingDevice device;
    CFakeView view;
    CRowSink sink;
    // Declared last, so the session is built after the device, view and sink it is given and is
    // destroyed before them.
    CFendrakSession session{device, view, sink};
};

}  // namespace

TEST_F(FendrakSession, OpenWithDefaultsSendsTheStartUpConfiguration)
{
    // With default controls, opening writes exactly one command, compared byte for byte; the view
    // then gets the open-ok text and the running buttons.
    session.Open(tFendrakForm{});

    ASSERT_EQ(usbemu_log_count(0), 1);
    EXPECT_EQ(LoggedCommand(0), Hex("41 00 00 00 01 00 00 00 00 00 00 00 00 00 01 00 2C 00 00 03 02 00"));
    EXPECT_EQ(view.messages, std::vector<std::string>{fendrak_text::kOpenOk});
    EXPECT_EQ(view.running, 1);
    EXPECT_TRUE(session.IsDeviceOpen());
    EXPECT_TRUE(session.IsBusStarted());
    EXPECT_TRUE(session.IsReceiving());
}

TEST_F(FendrakSession, OpenCarriesModeTimingAndResistorCode)
{
    tFendrakForm form;
    form.WorkMode = 1;
    form.ResIndex = 10;
    // The rate chosen before Open decides the timing values that Open sends.
    session.SelectBaudRate(8);  // 120 Kbps: 29 / 0 / 4 / 3
    session.Open(form);
    EXPECT_EQ(LoggedCommand(0), Hex("41 00 00 00 01 00 00 00 00 00 00 00 00 00 01 01 1D 00 00 04 03 FF"));
}

TEST_F(FendrakSession, SecondOpenStopsTheBusAndClosesFirst)
{
    session.Open(tFendrakForm{});
    // Returns at once, because zero rows are always present.
    ASSERT_TRUE(sink.WaitFor(0));
    session.Open(tFendrakForm{});

    // The second Open stops the bus and closes before opening again, and the bus-stop command goes
    // out between the two configuration commands. A zero in-flight count at close shows the first
    // receive thread had finished.
    EXPECT_EQ(device.Calls(), (std::vector<std::string>{"open", "config", "stop", "close", "open", "config"}));
    EXPECT_EQ(LoggedCodes(), (std::vector<uint8_t>{0x41, 0x44, 0x41}));
    EXPECT_EQ(device.inFlightAtClose_, 0);
    EXPECT_EQ(usbemu_open_count(0), 1);
    EXPECT_TRUE(session.IsReceiving());

    // The new thread polls the newly opened device.
    const long before = device.receives_;
    // Waits about a minute at most for Receive to be called again, proving a new thread polls the
    // reopened device.
    for (int i = 0; i < 12000 && device.receives_ <= before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(device.receives_, before);
}

TEST_F(FendrakSession, RefusedConfigurationClosesTheDeviceAndStartsNoThread)
{
    // Both a zero-length write and a failed write must end with the device closed, no thread, the
    // buttons untouched and no Receive call. The emulator is reset for each round.
    for (unsigned fault : {unsigned(USBEMU_WRITE_ZERO), unsigned(USBEMU_FAIL_WRITE)}) {
        SCOPED_TRACE(fault);
        usbemu_reset();
        usbemu_set_faults(0, fault);
        view.messages.clear();

        session.Open(tFendrakForm{});

        EXPECT_EQ(view.messages, std::vector<std::string>{fendrak_text::kOpenFailed});
        EXPECT_EQ(usbemu_open_count(0), 0);
        EXPECT_FALSE(session.IsDeviceOpen());
        EXPECT_FALSE(session.IsBusStarted());
        EXPECT_FALSE(session.IsReceiving());
        EXPECT_EQ(view.running, -1);
        EXPECT_EQ(device.receives_, 0);
    }
    EXPECT_EQ(device.Calls(), (std::vector<std::string>{"open", "config", "close", "open", "config", "close"}));
}

// With no adapter present, only the open is attempted and nothing is configured.
TEST_F(FendrakSession, NoAdapterMeansNoConfiguration)
{
    usbemu_clear_devices();
    session.Open(tFendrakForm{});
    EXPECT_EQ(view.messages, std::vector<std::string>{fendrak_text::kOpenFailed});
    EXPECT_EQ(device.Calls(), std::vector<std::string>{"open"});
    EXPECT_FALSE(session.IsReceiving());
}

TEST_F(FendrakSession, TransmitIsTriedThreeTimes)
{
    session.Open(tFendrakForm{});
    usbemu_log_clear(0);
    view.messages.clear();

    // Two failed tries then success give one transmit command on the wire and one trace row with
    // the sent direction text.
    device.failTransmits_ = 2;  // the third try goes out
    EXPECT_TRUE(session.Send(tFendrakForm{}));
    EXPECT_EQ(device.transmitCalls_, 3);
    EXPECT_EQ(LoggedCodes(), std::vector<uint8_t>{0x42});
    ASSERT_EQ(sink.Rows().size(), 1u);
    EXPECT_EQ(sink.Rows()[0].Direction, "发送");

    device.transmitCalls_ = 0;
    // With every try failing, sending stops after three tries, returns false, and adds no row and
    // no message.
    device.failTransmits_ = 5;  // every try fails: silent, no row
    EXPECT_FALSE(session.Send(tFendrakForm{}));
    EXPECT_EQ(device.transmitCalls_, 3);
    EXPECT_EQ(sink.Rows().size(), 1u);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(FendrakSession, FailedWritesOnTheWireAreRetriedToo)
{
    session.Open(tFendrakForm{});
    // A write that the emulator refuses counts as a failed try too, so all three tries are used.
    usbemu_set_faults(0, USBEMU_WRITE_ZERO);
    view.messages.clear();
    EXPECT_FALSE(session.Send(tFendrakForm{}));
    EXPECT_EQ(device.transmitCalls_, 3);
    EXPECT_TRUE(sink.Rows().empty());
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(FendrakSession, LengthOutsideZeroToEightIsRefusedWheneverTheControlsAreRead)
{
    // Opening, setting parameters and sending all read the controls; each
    // time a bad length brings the range message and the field selected.
    // Only sending stops there, and it does not fall back on an older length.
    const std::string range = fendrak_text::kDlcRange;
    const std::string selected = "<length field selected>";
    // Shutdown and reset at the start of each round give every length text a fresh device.
    for (const char* dlc : {"88", "9", "", "-1"}) {
        SCOPED_TRACE(dlc);
        session.Shutdown();
        usbemu_reset();
        view.messages.clear();
        tFendrakForm form;
        form.DlcText = dlc;

        session.Open(form);
        EXPECT_EQ(view.messages, (std::vector<std::string>{range, selected, fendrak_text::kOpenOk}));
        EXPECT_TRUE(session.IsReceiving());

        view.messages.clear();
        session.SetParam(form);
        EXPECT_EQ(view.messages, (std::vector<std::string>{range, selected, fendrak_text::kSetOk}));

        view.messages.clear();
        device.transmitCalls_ = 0;
        EXPECT_FALSE(session.Send(form));
        EXPECT_EQ(view.messages, (std::vector<std::string>{range, selected}));
        EXPECT_EQ(device.transmitCalls_, 0);
        EXPECT_TRUE(sink.Rows().empty());
        // Still 8, so a refused text never replaced the stored length.
        EXPECT_EQ(session.DataLength(), 8);
    }

    // A good length is taken and kept for storing.
    tFendrakForm form;
    // A valid text is taken as the length that storing will use.
    form.DlcText = "3";
    view.messages.clear();
    session.SetParam(form);
    EXPECT_EQ(view.messages, std::vector<std::string>{fendrak_text::kSetOk});
    EXPECT_EQ(session.DataLength(), 3);
}

TEST_F(FendrakSession, ExtendedRemoteFrameOnTheWireAndInTheTrace)
{
    // The all-F identifier goes out masked and the length-0 frame carries no data. The trace row
    // shows the identifier as 0x plus eight digits, an empty data text and Sent set to 1.
    session.Open(tFendrakForm{});
    usbemu_log_clear(0);
    tFendrakForm form;
    form.TypeIndex = 1;
    form.FormatIndex = 1;
    form.IdText = "FFFFFFFF";
    form.DlcText = "0";
    ASSERT_TRUE(session.Send(form));

    EXPECT_EQ(LoggedCommand(0), Hex("42 00 FF FF FF 1F 04 02 00 00 00 00 00 00 00 00 00"));
    const CBUSTraceItem row = sink.Rows().at(0);
    EXPECT_EQ(row.Direction, "发送");
    EXPECT_EQ(row.Id, "0x1FFFFFFF");
    EXPECT_EQ(row.Type, "扩展帧");
    EXPECT_EQ(row.Format, "远程帧");
    EXPECT_EQ(row.Dlc, "0");
    EXPECT_EQ(row.Data, "");
    EXPECT_EQ(row.Sent, 1);
}

TEST_F(FendrakSession, StandardIdentifierIsMaskedAndOnlyTheLengthsBytesGoOut)
{
    // The standard identifier is masked to 11 bits. Only the first three bytes go on the wire, the
    // rest are zero, and the row's data text lists just those three.
    session.Open(tFendrakForm{});
    usbemu_log_clear(0);
    tFendrakForm form;
    form.IdText = "00000FFF";
    form.DlcText = "3";
    form.DataText = "1122 33 44 55 66 77 88";  // a blank deleted: bytes still follow the digits
    ASSERT_TRUE(session.Send(form));
    EXPECT_EQ(LoggedCommand(0), Hex("42 00 FF 07 00 00 00 00 03 11 22 33 00 00 00 00 00"));
    EXPECT_EQ(sink.Rows().at(0).Data, "11 22 33 ");
}

TEST_F(FendrakSession, ReceivedFramesBecomeRowsInOrder)
{
    session.Open(tFendrakForm{});
    const usbemu_frame frames[] = {
        {0x123, 0, 0, 2, {0xAA, 0xBB}},
        {0x18FF50E5, 4, 0x82, 0, {}},
        {0x7FF, 0, 0, 0x0C, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    // Frames are injected only after the first stream read, since the library drops what is
    // waiting on the stream when its reader starts.
    WaitForStreamReader();
    usbemu_inject_frames(0, frames, 3);
    ASSERT_TRUE(sink.WaitFor(3));
    const auto rows = sink.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Direction, "接收");
    EXPECT_EQ(rows[0].Id, "0x00000123");
    EXPECT_EQ(rows[0].Data, "AA BB ");
    EXPECT_EQ(rows[0].Sent, 0);
    EXPECT_EQ(rows[1].Type, "扩展帧");
    EXPECT_EQ(rows[1].Format, "远程帧");
    // The third frame was injected with length byte 0x0C, and its row shows "8" with all eight
    // bytes.
    EXPECT_EQ(rows[2].Dlc, "8");
    EXPECT_EQ(rows[2].Data, "01 02 03 04 05 06 07 08 ");
}

TEST_F(FendrakSession, SelfTestModeBringsSentFramesBack)
{
    // In work mode 1 the adapter echoes what is sent, so the sent row is followed by a received
    // row with the default identifier 1 and the default data.
    tFendrakForm form;
    form.WorkMode = 1;
    session.Open(form);
    WaitForStreamReader();
    ASSERT_TRUE(session.Send(form));
    ASSERT_TRUE(sink.WaitFor(2));
    const auto rows = sink.Rows();
    EXPECT_EQ(rows[0].Direction, "发送");
    EXPECT_EQ(rows[1].Direction, "接收");
    EXPECT_EQ(rows[1].Id, "0x00000001");
    EXPECT_EQ(rows[1].Data, "11 22 33 44 55 66 77 88 ");
}

TEST_F(FendrakSession, TheThreadHasEndedBeforeTheDeviceIsClosed)
{
    usbemu_set_traffic(0, -1, nullptr, 0);  // a full packet on every read
    // With traffic on every read, the thread is busy in Receive when Close comes; Close must end
    // the thread before stop and close, so the in-flight count at close is 0.
    session.Open(tFendrakForm{});
    ASSERT_TRUE(sink.WaitFor(200));
    view.messages.clear();

    session.Close();

    EXPECT_EQ(device.inFlightAtClose_, 0);
    EXPECT_FALSE(session.IsReceiving());
    const auto calls = device.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "stop");
    EXPECT_EQ(calls.back(), "close");
    EXPECT_EQ(view.messages, std::vector<std::string>{fendrak_text::kCloseOk});
    EXPECT_EQ(view.running, 0);

    // A short pause, then still no Receive after close, showing no thread is left polling.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(device.receivesAfterClose_, 0);
}

TEST_F(FendrakSession, ShutdownStopsThreadBusAndDeviceSilently)
{
    usbemu_set_traffic(0, 1000, nullptr, 0);
    session.Open(tFendrakForm{});
    ASSERT_TRUE(sink.WaitFor(5));
    view.messages.clear();

    session.Shutdown();

    EXPECT_EQ(device.inFlightAtClose_, 0);
    EXPECT_EQ(device.Calls(), (std::vector<std::string>{"open", "config", "stop", "close"}));
    EXPECT_EQ(usbemu_open_count(0), 0);
    EXPECT_TRUE(view.messages.empty());
    // A second Shutdown with nothing open must not call the device again.
    session.Shutdown();  // a second time does nothing
    EXPECT_EQ(device.Calls().size(), 4u);
}

TEST_F(FendrakSession, ParametersAndResistor)
{
    session.Open(tFendrakForm{});
    usbemu_log_clear(0);
    view.messages.clear();

    tFendrakForm form;
    form.WorkMode = 2;
    form.ResIndex = 5;
    session.SelectBaudRate(13);  // 500 Kbps: 8 / 0 / 3 / 2
    session.SetParam(form);
    session.SetResistor(form);
    // The call list at 917 must repeat the first parameter command, since the earlier timing is
    // kept.
    session.SelectBaudRate(16);  // no row: the timing stays
    session.SetParam(form);

    ASSERT_EQ(usbemu_log_count(0), 3);
    EXPECT_EQ(LoggedCommand(0), Hex("49 00 02 08 00 00 03 02"));
    EXPECT_EQ(LoggedCommand(1), Hex("4D 00 0A"));
    EXPECT_EQ(LoggedCommand(2), Hex("49 00 02 08 00 00 03 02"));
    EXPECT_EQ(view.messages, std::vector<std::string>(3, fendrak_text::kSetOk));
}

TEST_F(FendrakSession, SettingWithoutDeviceFails)
{
    // With no open device both calls report failure and nothing reaches the wire.
    session.SetParam(tFendrakForm{});
    session.SetResistor(tFendrakForm{});
    EXPECT_EQ(view.messages, std::vector<std::string>(2, fendrak_text::kSetFailed));
    EXPECT_EQ(usbemu_log_count(0), 0);
}

TEST_F(FendrakSession, CloseThatFailsIsReportedAndTheButtonsGoBack)
{
    session.Open(tFendrakForm{});
    // The close fails, yet the session still counts the device as closed, stops receiving and sets
    // the buttons back; the fault is cleared at the end so TearDown's close is unaffected.
    usbemu_set_faults(0, USBEMU_FAIL_CLOSE);
    view.messages.clear();
    session.Close();
    EXPECT_EQ(view.messages, std::vector<std::string>{fendrak_text::kCloseFailed});
    EXPECT_FALSE(session.IsDeviceOpen());
    EXPECT_FALSE(session.IsReceiving());
    EXPECT_EQ(view.running, 0);
    usbemu_set_faults(0, 0);
}
