#include "morvatelapp.h"

#include <wx/cmdline.h>

#include <csignal>

#include "apppaths.h"
#include "mainfrm.h"
#include "modalcloser.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"
#include "pexadrin.h"

using namespace morvatel;

wxIMPLEMENT_APP(CMorvatelApp);

CMorvatelApp::CMorvatelApp() : appDir(AppDir()), stylesDir(appDir + "Styles/"), appVersion(kAppVersion)
{
    SetAppName(wxT("Velquist"));
    SetAppDisplayName(MvText(text::kAppTitle));
}

void CMorvatelApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    wxApp::OnInitCmdLine(parser);
    // A document file may be named on the command line; the document holds
    // nothing, so it is accepted and not read.
    parser.AddParam(wxT("file"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

bool CMorvatelApp::OnCmdLineParsed(wxCmdLineParser& parser) { return wxApp::OnCmdLineParsed(parser); }

bool CMorvatelApp::OnInit()
{
    if (!wxApp::OnInit()) return false;
    Pexadrin_SetMessageHook(&ShowLibraryMessage);

    m_frame = new CMainFrame();
    if (!m_frame->Create(nullptr)) {
        m_frame->Destroy();
        m_frame = nullptr;
        return false;
    }
    m_frame->SetTitle(MvText(text::kAppTitle));
    SetTopWindow(m_frame);

    m_closer = std::make_unique<CModalCloser>([this] { CloseMainWindow(); });
    SetSignalHandler(SIGTERM, &CMorvatelApp::OnStopSignal);
    SetSignalHandler(SIGINT, &CMorvatelApp::OnStopSignal);

    m_frame->Show();
    m_frame->Update();
    return true;
}

int CMorvatelApp::OnExit()
{
    m_closer.reset();
    Pexadrin_SetMessageHook(nullptr);
    return wxApp::OnExit();
}

void CMorvatelApp::OnStopSignal(int)
{
    // Runs from the event loop, also inside a dialog's modal loop.
    if (wxGetApp().m_closer) wxGetApp().m_closer->Request();
}

void CMorvatelApp::CloseMainWindow()
{
    if (wxWindow* top = GetTopWindow()) top->Close(true);
    // The window goes away when the loop next runs idle; with no user input
    // arriving that needs a nudge.
    wxWakeUpIdle();
}
