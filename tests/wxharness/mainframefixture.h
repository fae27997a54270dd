// The fixture of the main program's window tests: each test gets a fresh
// settings folder, an emulated adapter in its initial state with no device
// open, and its message boxes recorded. The main frame is created on demand
// over the real device library and the emulated adapter.
//
//   class SendGuiTest : public wxtest::MainFrameFixture { ... };
//
// CMake: link `mainframe_fixture` (it brings the harness, the main program's
// windows and the emulated library).
//
// A suite that needs more per test (its own sinks, folders) overrides SetUp
// and TearDown and calls these first (SetUp) or last (TearDown).
#pragma once

#include <gtest/gtest.h>

#include <wx/gdicmn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mainfrm.h"

namespace wxtest {

class MainFrameFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // Closes the frame if it is still open, then forgets the folder.
    void TearDown() override;

    // Creates the main frame on the settings file `ini_` and shows it at
    // `where` (an empty rectangle keeps the size the frame chooses).
    CMainFrame* OpenFrame(const wxRect& where = wxRect());
    // Closes the frame the user's way (its state is stored) and lets it go.
    void CloseFrame();
    // The same, and the texts of the boxes shown meanwhile. A box shown
    // when the frame was no longer up (hidden or going) is a test failure.
    std::vector<std::string> CloseFrameRecordingBoxes();

    // Runs a show command of the frame (F7, F8, F9) and waits until `dialog`
    // is on the screen: GTK maps a window a while after it was shown, and a
    // window hidden before that comes back when it is mapped.
    void ShowAndWaitMapped(int command, wxWindow* dialog);

    // Connects through the frame's command, as the user does; the success box
    // is checked, then the recorded boxes are forgotten.
    void Connect();
    // Waits until the receive thread has polled the adapter twice since now:
    // the library's first read of a connection throws away what is pending, so
    // a frame injected after this reaches the trace.
    void WaitForPolling();
    // A frame injected now reaches the trace: the connection is live.
    void ExpectTracing();

    std::filesystem::path dir_;  // empty folder of this test, removed afterwards
    std::string ini_;            // the frame's settings file, in dir_ unless a suite points it elsewhere
    CMainFrame* frame_ = nullptr;
};

}  // namespace wxtest
