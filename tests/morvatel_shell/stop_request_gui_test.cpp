// A stop request from outside (the program's SIGTERM and SIGINT handler)
// while modal dialogs are open, under Xvfb with the real main frame, the real
// device library and the emulated adapter: the dialogs end first, each as
// from its close box, then the main window closes the way its own close box
// closes it; an update dialog holds the close until its transfer has ended.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mainframefixture.h"
#include "mainfrm.h"
#include "mainopinfo.h"
#include "modalcloser.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "softupgradedlg.h"
#include "updatesupport.h"
#include "usbemu.h"
#include "wxtest.h"

using namespace morvatel;

namespace {

class StopRequestTest : public wxtest::MainFrameFixture {
protected:
    void SetUp() override
    {
        MainFrameFixture::SetUp();
        usbemu_set_restart_ms(0, 150);
        ini_ = (updateDir_.Dir() / "AppInfo" / "CANInfo.ini").string();
        frameRef_ = OpenFrame(wxRect(40, 40, 1100, 700));
        Connect();
    }
    void TearDown() override
    {
        if (!frameRef_) frame_ = nullptr;  // closed by the test
        MainFrameFixture::TearDown();
    }
    std::string Ini() const { return ini_; }

    // The open modal dialogs, top-most last.
    static std::vector<wxDialog*> ModalDialogs()
    {
        std::vector<wxDialog*> open;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) open.push_back(d);
        return open;
    }

    UpdateTempDir updateDir_;  // the settings folder with the update key beside it
    wxWeakRef<CMainFrame> frameRef_;  // empty once the window is gone
    // What the program's handler does: the last step closes the main window
    // as its close box does.
    std::vector<std::string> steps_;
    CModalCloser closer_{[this] {
        steps_.push_back("close");
        frame_->Close(true);
    }};
};

TEST_F(StopRequestTest, WithNoDialogOpenTheWindowClosesAtOnce)
{
    closer_.Request();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !frameRef_; }, 20000));
    EXPECT_EQ(steps_, std::vector<std::string>{"close"});
    tMainOpInfo stored;
    EXPECT_TRUE(LoadMainOpInfo(Ini(), stored)) << "not closed the close box's way: nothing stored";
}

TEST_F(StopRequestTest, NestedDialogsEndTopMostFirstThenTheWindowCloses)
{
    // The about box, and over it a second dialog of its own.
    frame_->CallAfter([&] {
        wxDialog inner(ModalDialogs().front(), wxID_ANY, "inner");
        inner.CallAfter([&] {
            EXPECT_EQ(ModalDialogs().size(), 2u);
            closer_.Request();
        });
        inner.ShowModal();
        steps_.push_back("inner ended");
    });
    EXPECT_TRUE(frame_->DispatchCommand(ID_APP_ABOUT));
    steps_.push_back("about ended");
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !frameRef_; }, 20000));
    EXPECT_EQ(steps_, (std::vector<std::string>{"inner ended", "about ended", "close"}));
    tMainOpInfo stored;
    EXPECT_TRUE(LoadMainOpInfo(Ini(), stored));
}

TEST_F(StopRequestTest, AnUpdateDialogEndsOnceItsTransferHasEnded)
{
    // The size block goes unanswered for its 3 s time-out: the transfer
    // runs well after the request.
    usbemu_set_update_reply(0, 2, USBEMU_UPDATE_SILENT);
    CSoftUpgradeDlg* dlg = nullptr;
    bool heldDuringTransfer = false;
    auto startAndRequest = [&] {
        ASSERT_EQ(ModalDialogs().size(), 1u);
        dlg = dynamic_cast<CSoftUpgradeDlg*>(ModalDialogs().front());
        ASSERT_NE(dlg, nullptr);
        dlg->Engine().SetKeyFile(updateDir_.KeyFile());
        ASSERT_TRUE(dlg->OpenFile(updateDir_.Write("a.qxa", PatternBytes(1000))));
        wxCommandEvent start(wxEVT_TOOL, CSoftUpgradeDlg::ID_START_UPDATE);
        start.SetEventObject(dlg->ToolBar());
        dlg->ToolBar()->ProcessWindowEvent(start);
        ASSERT_TRUE(dlg->HoldsConnection());
        closer_.Request();
        // Rounds of events pass while the transfer runs: the dialog stays.
        wxtest::PumpUntil([&] { return !dlg->HoldsConnection(); }, 500);
        heldDuringTransfer = dlg->HoldsConnection() && dlg->IsModal() && steps_.empty();
    };
    frame_->CallAfter([&] {
        startAndRequest();
        // A failed step above must not leave the dialog open for good.
        if (!closer_.Pending())
            for (wxDialog* d : ModalDialogs()) d->EndModal(wxID_CANCEL);
    });
    EXPECT_TRUE(frame_->DispatchCommand(ID_SOFT_UPGRADE));
    steps_.push_back("update ended");
    EXPECT_TRUE(heldDuringTransfer) << "the dialog ended while its transfer ran";
    ASSERT_TRUE(wxtest::PumpUntil([&] { return !frameRef_; }, 30000));
    EXPECT_EQ(steps_, (std::vector<std::string>{"update ended", "close"}));
}

}  // namespace
