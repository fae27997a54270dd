// The application object: the program's title, its folder, the version, the
// start-up (which never touches the adapter) and the main frame.
#pragma once

#include <wx/app.h>

#include <cstdint>
#include <memory>
#include <string>

class CMainFrame;

class CMorvatelApp : public wxApp {
public:
    CMorvatelApp();

    bool OnInit() override;
    int OnExit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

    // Folder of the executable followed by '/'; every settings, list and
    // download path is built from it.
    std::string appDir;
    // <appDir>Styles/
    std::string stylesDir;
    uint32_t appVersion = 1010;

private:
    // SIGTERM and SIGINT close the main window the normal way (settings
    // stored, threads stopped, adapter closed). The handler runs from the
    // event loop; while a modal dialog or box is open the close waits until
    // the last one is gone, since the code that opened it still runs.
    static void OnStopSignal(int);
    void CloseOnStopRequest();
    class ModalDialogCount;

    CMainFrame* m_frame = nullptr;
    std::unique_ptr<ModalDialogCount> m_modalDialogs;
    bool m_stopRequested = false;
};

wxDECLARE_APP(CMorvatelApp);
