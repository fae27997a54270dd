// The application object: the program's title, its folder, the version, the
// start-up (which never touches the adapter) and the main frame.
#pragma once

#include <wx/app.h>

#include <cstdint>
#include <memory>
#include <string>

class CMainFrame;
class CModalCloser;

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
    // SIGTERM and SIGINT (a session ending) close the main window the way
    // its close box does (settings stored, threads stopped, adapter closed).
    // Open modal dialogs and boxes end first, top-most first, each as from
    // its own close box; an update dialog refuses while its transfer runs,
    // so the program then ends as soon as the transfer has ended.
    static void OnStopSignal(int);
    void CloseMainWindow();

    CMainFrame* m_frame = nullptr;
    std::unique_ptr<CModalCloser> m_closer;
};

wxDECLARE_APP(CMorvatelApp);
