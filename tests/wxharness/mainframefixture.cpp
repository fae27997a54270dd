/*
 * Sets up and drives the main-window tests. SetUp closes any open device, resets the emulated
 * adapter, points the program's message sink at the recorder, and makes an empty per-test folder
 * holding the settings file; TearDown closes the frame and undoes these steps. OpenFrame creates
 * and shows the frame on that settings file, and the remaining helpers act on frame_, so they need
 * OpenFrame to have run first. Connect, WaitForPolling and ExpectTracing go through the frame's
 * commands and the emulated adapter, and wait with PumpUntil.
 */
#include "mainframefixture.h"

#include <unistd.h>

#include <algorithm>

#include "bustracelistview.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"
#include "pexadrin.h"
#include "usbemu.h"
#include "wxtest.h"

namespace wxtest {

void MainFrameFixture::SetUp()
{
    CAN_USB_CloseDevice();
    usbemu_reset();
    morvatel::SetMessageSink(MessageRecorder::Instance().Sink());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps apart the folders of tests running in separate processes at once. Names
    // of parameterised tests contain '/', which would otherwise create subfolders.
    std::string name = std::string(info->test_suite_name()) + "_" + std::to_string(::getpid()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
    dir_ = std::filesystem::temp_directory_path() / name;
    // Clears anything left by an earlier run with the same name before creating the folder afresh.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ini_ = (dir_ / "CANInfo.ini").string();
}

void MainFrameFixture::TearDown()
{
    CloseFrame();
    morvatel::SetMessageSink({});
    std::filesystem::remove_all(dir_);
    CAN_USB_CloseDevice();
}

CMainFrame* MainFrameFixture::OpenFrame(const wxRect& where)
{
    frame_ = new CMainFrame();
    EXPECT_TRUE(frame_->Create(nullptr, ini_));
    if (!where.IsEmpty())
        frame_->SetSize(where);
    frame_->Show();
    PumpFor(50);
    return frame_;
}

void MainFrameFixture::CloseFrame()
{
    if (!frame_)
        return;
    // Close(true) is forced, frame_ is dropped at once, and the pump lets the frame finish
    // closing.
    frame_->Close(true);
    frame_ = nullptr;
    PumpFor(20);
}

std::vector<std::string> MainFrameFixture::CloseFrameRecordingBoxes()
{
    std::vector<std::string> texts;
    if (!frame_)
        return texts;
    const CMainFrame* frame = frame_;
    // A temporary sink checks that the frame is still a top-level window, shown and not being
    // deleted whenever a box appears, then records the box as usual. The normal sink is put back
    // afterwards.
    morvatel::SetMessageSink([&](const wxString& text, const wxString& caption, long style) {
        const bool up = std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), frame) !=
                            wxTopLevelWindows.end() &&
                        frame->IsShown() && !frame->IsBeingDeleted();
        EXPECT_TRUE(up) << "a box after the main window went: " << text.utf8_string();
        texts.push_back(text.utf8_string());
        return MessageRecorder::Instance().Record(text, caption, style);
    });
    CloseFrame();
    morvatel::SetMessageSink(MessageRecorder::Instance().Sink());
    return texts;
}

void MainFrameFixture::ShowAndWaitMapped(int command, wxWindow* dialog)
{
    ASSERT_FALSE(dialog->IsShown());
    bool mapped = false;
    // Latches true on the first show event that reports shown. The handler is unbound before the
    // asserts so it cannot outlive this local flag.
    auto onShow = [&](wxShowEvent& e) {
        mapped = mapped || e.IsShown();
        e.Skip();
    };
    dialog->Bind(wxEVT_SHOW, onShow);
    const bool done = frame_->DispatchCommand(command);
    const bool shown = done && PumpUntil([&] { return mapped; });
    dialog->Unbind(wxEVT_SHOW, onShow);
    ASSERT_TRUE(done) << "command " << command << " was not handled";
    ASSERT_TRUE(shown) << "the dialog never came on the screen";
}

void MainFrameFixture::Connect()
{
    ASSERT_TRUE(frame_->DispatchCommand(morvatel::ID_CONNECT_DEVICE));
    ASSERT_EQ(MessageRecorder::Instance().Last().text, morvatel::text::kDeviceStarted);
    ASSERT_TRUE(frame_->IsConnected());
    MessageRecorder::Instance().Clear();
}

void MainFrameFixture::WaitForPolling()
{
    // Counts from the reads done so far and waits for two more.
    const long reads = usbemu_stream_read_count(0);
    ASSERT_TRUE(PumpUntil([&] { return usbemu_stream_read_count(0) >= reads + 2; }));
}

void MainFrameFixture::ExpectTracing()
{
    ASSERT_TRUE(frame_->IsConnected());
    WaitForPolling();
    // Injects one frame and waits for exactly one more row in the trace view.
    const int before = frame_->GetTraceView()->GetCount();
    usbemu_frame f{0x456, 0, 0, 1, {0x5A}};
    usbemu_inject_frames(0, &f, 1);
    EXPECT_TRUE(PumpUntil([&] { return frame_->GetTraceView()->GetCount() == before + 1; }));
}

}  // namespace wxtest
