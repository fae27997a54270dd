// Checks of the harness itself: the services every GUI test relies on.
#include "wxtest.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <atomic>
#include <thread>

TEST(WxHarness, WxAssertFailsTheTest)
{
    // The harness's assert handler turns a wx assert into a nonfatal failure whose message carries
    // the assert text.
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("deliberate"), "deliberate");
}

TEST(WxHarness, WxAssertOnAnotherThreadFailsTheTest)
{
    // The failure is raised on a worker thread, so the variant that watches all threads is needed.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread([] { wxFAIL_MSG("from worker"); }).join(),
                                           "from worker");
}

TEST(WxHarness, MessageBoxIsRecordedNotShown)
{
    auto& rec = wxtest::MessageRecorder::Instance();
    // An OK box answers wxOK without taking a queued answer. The queued wxYES goes to the first
    // yes/no box, and the next one finds the queue empty.
    EXPECT_EQ(wxMessageBox(wxString::FromUTF8("设置成功!"), "Velquist", wxOK), wxOK);
    wxtest::MessageRecorder::Instance().QueueAnswer(wxYES);
    EXPECT_EQ(wxMessageBox("Continue?", "Velquist", wxYES_NO), wxYES);
    EXPECT_EQ(wxMessageBox("Again?", "Velquist", wxYES_NO), wxNO);  // nothing queued
    ASSERT_EQ(rec.Count(), 3u);
    EXPECT_EQ(rec.Messages()[0].text, "设置成功!");
    EXPECT_EQ(rec.Messages()[0].caption, "Velquist");
    EXPECT_EQ(rec.Last().text, "Again?");
}

TEST(WxHarness, SinkRecordsLikeABox)
{
    auto sink = wxtest::MessageRecorder::Instance().Sink();
    EXPECT_EQ(sink(wxString::FromUTF8("无法启动设备!"), "Fendrak", wxOK | wxICON_ERROR), wxOK);
    ASSERT_EQ(wxtest::MessageRecorder::Instance().Texts().size(), 1u);
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Texts()[0], "无法启动设备!");
}

TEST(WxHarness, RecorderStartsEmptyInEveryTest)
{
    // Earlier tests in this process recorded boxes; the listener's clear before each test makes
    // this zero.
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Count(), 0u);
}

TEST(WxHarness, PumpRunsCallAfterFromAWorkerAndTimers)
{
    wxFrame* host = wxtest::HostFrame();
    std::atomic<bool> ran{false};
    // The call is only posted from the worker; it runs when PumpUntil runs the event loop.
    std::thread worker([&] { host->CallAfter([&] { ran = true; }); });
    worker.join();
    EXPECT_TRUE(wxtest::PumpUntil([&] { return ran.load(); }));

    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    timer.Start(10);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return ticks >= 5; }));
    timer.Stop();
}

TEST(WxHarness, PumpUntilGivesUpAtTheTimeout)
{
    EXPECT_FALSE(wxtest::PumpUntil([] { return false; }, 50));
}

TEST(WxHarness, PumpPendingFinishesDestroyedFrames)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "short-lived");
    frame->Show();
    // Destroy only schedules deletion; the idle processing in PumpPending removes the frame from
    // the top-level list.
    frame->Destroy();
    wxtest::PumpPending();
    bool stillThere = false;
    for (wxWindow* w : wxTopLevelWindows)
        stillThere = stillThere || w == frame;
    EXPECT_FALSE(stillThere);
}
