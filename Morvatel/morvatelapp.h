// The application object: the program's title, its folder, the version, the
// start-up (which never touches the adapter) and the main frame.
#pragma once

#include <wx/app.h>

#include <cstdint>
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
    CMainFrame* m_frame = nullptr;
};

wxDECLARE_APP(CMorvatelApp);
