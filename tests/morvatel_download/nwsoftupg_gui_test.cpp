// The remote update dialog under Xvfb: the real main frame, the real library
// over the emulated adapter, and a real FTP server on loopback.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "apppaths.h"
#include "blockedlookup.h"
#include "bustracelistview.h"
#include "ftptestsupport.h"
#include "mainframefixture.h"
#include "mainfrm.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "nwsoftupgdlg.h"
#include "updatesupport.h"
#include "usbemu.h"
#include "wxtest.h"

using namespace morvatel;
using namespace ftptest;

namespace {

std::string U8(const wxString& s) { return s.utf8_string(); }

class NwSoftUpgGuiTest : public wxtest::MainFrameFixture {
protected:
    UpdateTempDir dir;
    std::unique_ptr<FtpServer> server;
    std::vector<std::string> openedFolders;

    void SetUp() override
    {
        MainFrameFixture::SetUp();
        usbemu_set_restart_ms(0, 150);
        SetAppDirForTesting(dir.Dir().string());
        fs::create_directories(dir.Dir() / "served");
        CNwSoftUpgDlg::SetFolderOpenerForTesting([this](const std::string& f) { openedFolders.push_back(f); });
        ini_ = (dir.Dir() / "AppInfo" / "CANInfo.ini").string();
        OpenFrame(wxRect(40, 40, 1100, 700));
    }
    void TearDown() override
    {
        CloseFrame();
        server.reset();
        CNwSoftUpgDlg::SetFolderOpenerForTesting({});
        SetAppDirForTesting("");
        MainFrameFixture::TearDown();
    }
    void Serve(const std::string& name, const std::string& bytes) { WriteFile(dir.Dir() / "served" / name, bytes); }
    // Starts the server and writes its settings where the dialog reads them.
    // `iniExtra`: more lines of the settings.
    std::string StartServer(std::vector<std::string> extra = {}, const std::string& iniExtra = "")
    {
        server = std::make_unique<FtpServer>(dir.Dir() / "served", std::move(extra));
        const std::string ini = (dir.Dir() / "AppInfo" / "UpdateServer.ini").string();
        WriteFile(ini, "[UpdateServer]\nHost=127.0.0.1\nPort=" + std::to_string(server->Port()) + "\nUser=" + kUser +
                           "\nPassword=" + kPassword + "\n" + iniExtra);
        return ini;
    }
    CNwSoftUpgDlg* Open(const std::string& ini)
    {
        auto* dlg = new CNwSoftUpgDlg(frame_, ini);
        dlg->Engine().SetKeyFile(dir.KeyFile());
        dlg->Show();
        wxtest::PumpFor(50);
        return dlg;
    }
    void Click(wxWindow* dlg, int id)
    {
        auto* b = wxDynamicCast(dlg->FindWindow(id), wxButton);
        ASSERT_NE(b, nullptr);
        wxCommandEvent ev(wxEVT_BUTTON, id);
        ev.SetEventObject(b);
        b->ProcessWindowEvent(ev);
    }
    void PressEscape(wxWindow* dlg)
    {
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        dlg->ProcessWindowEvent(escape);
        wxtest::PumpFor(20);
    }
};

TEST_F(NwSoftUpgGuiTest, BothGroupsDownloadAndTheDeviceImageReachesTheAdapter)
{
    const std::string installer = RandomishBytes(5000);
    const std::string image = RandomishBytes(1000);
    Serve("Velquist安装.exe", installer);
    Serve("USB_CAN_Adapter.qxa", image);
    const std::string ini = StartServer({"--encoding", "gbk"});
    Connect();
    auto* dlg = Open(ini);

    EXPECT_EQ(U8(dlg->GetTitle()), "软件更新");
    EXPECT_FALSE(dlg->OpenDeviceButton()->IsEnabled());  // connected already
    EXPECT_FALSE(fs::exists(dir.Dir() / "Download"));

    // The installer: downloaded, never run; Yes shows path, size and checksum
    // and opens the folder, and the main window stays.
    wxtest::MessageRecorder::Instance().QueueAnswer(wxYES);
    Click(dlg, CNwSoftUpgDlg::IDC_CHECK_HOST);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return openedFolders.size() == 1; }));
    EXPECT_EQ(U8(dlg->HostStatus()->GetLabel()), "软件下载结束");
    EXPECT_EQ(dlg->HostProgress()->GetValue(), 100);
    EXPECT_EQ(ReadFile(dir.Dir() / "Download" / "Velquist安装.exe"), installer);
    const auto boxes = wxtest::MessageRecorder::Instance().Messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "下载完成，是否安装？");
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_NE(boxes[1].text.find(Sha256OfFile((dir.Dir() / "Download" / "Velquist安装.exe").string())),
              std::string::npos);
    EXPECT_NE(boxes[1].text.find("5000"), std::string::npos);
    EXPECT_TRUE(frame_->IsShown());

    // The device software: downloaded, then sent to the adapter; the
    // connection comes back and traces again.
    wxtest::MessageRecorder::Instance().Clear();
    wxtest::MessageRecorder::Instance().QueueAnswer(wxYES);
    Click(dlg, CNwSoftUpgDlg::IDC_CHECK_DEVICE);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return dlg->HoldsConnection(); }));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !dlg->HoldsConnection(); }));
    EXPECT_EQ(U8(dlg->DeviceStatus()->GetLabel()), "软件更新结束");
    EXPECT_EQ(dlg->DeviceProgress()->GetValue(), 100);
    EXPECT_EQ(wxtest::MessageRecorder::Instance().Messages().at(0).text, "下载完成，是否更新设备？");
    ExpectTracing();
    wxtest::SaveWindowPng(dlg, "morvatel_nwsoftupg.png");  // into the working folder, for a look
    dlg->Destroy();
    wxtest::PumpPending();
}

TEST_F(NwSoftUpgGuiTest, WithoutAConnectionTheImageIsLoadedButNothingIsSentUntilTheUserConnects)
{
    Serve("USB_CAN_Adapter.qxa", RandomishBytes(600));
    auto* dlg = Open(StartServer());
    EXPECT_TRUE(dlg->OpenDeviceButton()->IsEnabled());

    wxtest::MessageRecorder::Instance().QueueAnswer(wxYES);
    Click(dlg, CNwSoftUpgDlg::IDC_CHECK_DEVICE);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !dlg->DeviceDownloader().IsBusy() &&
                                               !wxtest::MessageRecorder::Instance().Messages().empty(); },
                                  20000));
    wxtest::PumpFor(100);
    EXPECT_FALSE(dlg->HoldsConnection());
    EXPECT_FALSE(dlg->Engine().IsBusy());
    EXPECT_FALSE(frame_->IsConnected());

    Click(dlg, CNwSoftUpgDlg::IDC_OPEN_DEVICE);
    EXPECT_TRUE(frame_->IsConnected());
    EXPECT_FALSE(dlg->OpenDeviceButton()->IsEnabled());
    // Nothing runs: Escape closes the dialog as the title bar does.
    PressEscape(dlg);
    EXPECT_FALSE(dlg->IsShown());
    dlg->Destroy();
    wxtest::PumpPending();
}

TEST_F(NwSoftUpgGuiTest, ClosingDuringANameLookupThatNeverAnswersDoesNotWaitForIt)
{
    blockedlookup::Arm();
    const std::string ini = (dir.Dir() / "AppInfo" / "UpdateServer.ini").string();
    WriteFile(ini, std::string("[UpdateServer]\nHost=update") + blockedlookup::kSuffix +
                       "\nUser=u\nPassword=p\nConnectTimeoutMs=600000\n");
    auto* dlg = Open(ini);
    Click(dlg, CNwSoftUpgDlg::IDC_CHECK_HOST);
    ASSERT_TRUE(wxtest::PumpUntil(
        [&] { return blockedlookup::WaitEntered(0) && U8(dlg->HostStatus()->GetLabel()) == "准备下载软件"; }, 20000));

    // The close runs here, on the window's thread; should it wait for the
    // lookup, the watchdog lets the lookup go at its deadline and the test fails.
    std::promise<void> closed;
    std::atomic<bool> rescued{false};
    std::thread watchdog([&, done = closed.get_future()] {
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            rescued = true;
            blockedlookup::Release();
        }
    });
    PressEscape(dlg);
    EXPECT_FALSE(dlg->IsShown());
    const auto t0 = std::chrono::steady_clock::now();
    delete dlg;  // what the main window does once the modal dialog has ended
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    closed.set_value();
    watchdog.join();
    blockedlookup::Release();
    EXPECT_FALSE(rescued.load()) << "the close waited for the name lookup";
    std::cout << "dialog destroyed during the name lookup in " << ms << " ms\n";
}

TEST_F(NwSoftUpgGuiTest, ClosingWhileTheServerWithholdsAReplyDoesNotWaitForIt)
{
    struct Case {
        const char* what;
        std::vector<std::string> serverArgs;
        bool finished;  // the download ended before the close
    };
    const Case cases[] = {
        {"after the last byte, the transfer reply withheld", {"--encoding", "gbk", "--withhold-226", "--hold", "120"}, false},
        {"after the download, QUIT unanswered", {"--encoding", "gbk", "--withhold-quit", "--hold", "120"}, true},
    };
    const std::string installer = RandomishBytes(5000);
    Serve("Velquist安装.exe", installer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.Dir() / "Download");
        auto& boxes = wxtest::MessageRecorder::Instance();
        boxes.Clear();
        // The downloader would wait for the server far longer than the test does.
        auto* dlg = Open(StartServer(c.serverArgs, "ReplyTimeoutMs=600000\nStallTimeoutMs=3600000\n"));
        if (c.finished) {
            boxes.QueueAnswer(wxNO);
            Click(dlg, CNwSoftUpgDlg::IDC_CHECK_HOST);
            ASSERT_TRUE(wxtest::PumpUntil(
                [&] { return !boxes.Messages().empty() && server->Log().find("QUIT") != std::string::npos; }, 20000));
        } else {
            Click(dlg, CNwSoftUpgDlg::IDC_CHECK_HOST);
            ASSERT_TRUE(wxtest::PumpUntil([&] { return dlg->HostDownloader().GetState() == CNwSoftDown::kDone; }, 20000));
        }

        // The close runs here, on the window's thread; should it wait for the
        // server, the watchdog ends the server at its deadline and the test fails.
        std::promise<void> closed;
        std::atomic<bool> rescued{false};
        std::thread watchdog([&, done = closed.get_future()] {
            if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                rescued = true;
                server.reset();
            }
        });
        PressEscape(dlg);
        EXPECT_FALSE(dlg->IsShown());
        const auto t0 = std::chrono::steady_clock::now();
        delete dlg;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        closed.set_value();
        watchdog.join();
        wxtest::PumpFor(100);  // a late event of the worker would land here
        EXPECT_FALSE(rescued.load()) << "the close waited for the server";
        std::cout << "dialog destroyed " << c.what << " in " << ms << " ms\n";
        if (c.finished) {
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"下载完成，是否安装？"});
            EXPECT_EQ(ReadFile(dir.Dir() / "Download" / "Velquist安装.exe"), installer);
        } else {
            // Abandoned: no question, no installer, no part file.
            EXPECT_TRUE(boxes.Texts().empty());
            EXPECT_TRUE(fs::is_empty(dir.Dir() / "Download"));
        }
        server.reset();
    }
}

TEST_F(NwSoftUpgGuiTest, AnImageDownloadedDuringARunningUpdateSaysSoAndLeavesItsProgress)
{
    Serve("USB_CAN_Adapter.qxa", RandomishBytes(600));
    const std::string ini = StartServer();
    Connect();
    // The first update reaches 100 % and then waits for the adapter's
    // restart until the dialog goes.
    UpdateLog log;
    FakeUpdateDevice device(log);
    RecordingSleeper sleeper(log);
    sleeper.holdAt = 3;
    auto* dlg = new CNwSoftUpgDlg(frame_, ini,
                                  std::make_unique<CUpdateEngine>(UpdateKind::DeviceSoftware, device, &sleeper));
    dlg->Engine().SetKeyFile(dir.KeyFile());
    dlg->Show();
    auto& boxes = wxtest::MessageRecorder::Instance();
    boxes.QueueAnswer(wxYES);
    Click(dlg, CNwSoftUpgDlg::IDC_CHECK_DEVICE);
    ASSERT_TRUE(wxtest::PumpUntil(
        [&] { return sleeper.WaitHolding(0) && dlg->DeviceProgress()->GetValue() == 100; }, 20000));
    ASSERT_TRUE(dlg->HoldsConnection());
    PressEscape(dlg);
    EXPECT_TRUE(dlg->IsShown()) << "Escape is refused while the adapter is being updated";

    // The same image again, and Yes once more.
    boxes.Clear();
    boxes.QueueAnswer(wxYES);
    Click(dlg, CNwSoftUpgDlg::IDC_CHECK_DEVICE);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return boxes.Texts().size() >= 2; }, 20000));
    wxtest::PumpFor(50);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"下载完成，是否更新设备？", "设备软件正在更新，请稍后再试！"}));
    EXPECT_EQ(dlg->DeviceProgress()->GetValue(), 100);
    EXPECT_TRUE(dlg->HoldsConnection());
    EXPECT_TRUE(dlg->Engine().IsBusy());
    wxtest::SaveWindowPng(dlg, "morvatel_nwsoftupg_running.png");

    delete dlg;  // the held wait ends and the connection comes back
    ExpectTracing();
}

TEST_F(NwSoftUpgGuiTest, ClosingDuringASlowDownloadEndsItAndWritesNoFile)
{
    Serve("USB_CAN_Adapter.qxa", RandomishBytes(2 * 1024 * 1024));
    auto* dlg = Open(StartServer({"--rate", "20000"}));
    Click(dlg, CNwSoftUpgDlg::IDC_CHECK_DEVICE);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return dlg->DeviceDownloader().Received() > 0; }));
    EXPECT_EQ(U8(dlg->DeviceStatus()->GetLabel()).empty(), false);
    const auto t0 = std::chrono::steady_clock::now();
    dlg->Destroy();
    wxtest::PumpPending();
    std::cout << "dialog destroyed during the transfer in "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() << " ms\n";
    wxtest::PumpFor(200);  // a late event of the worker would land here
    EXPECT_TRUE(fs::is_empty(dir.Dir() / "Download"));
}

}  // namespace
