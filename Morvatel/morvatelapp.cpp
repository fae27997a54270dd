#include "morvatelapp.h"

#include <wx/cmdline.h>
#include <wx/modalhook.h>

#include <csignal>

#include "apppaths.h"
#include "mainfrm.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"
#include "pexadrin.h"

using namespace morvatel;

wxIMPLEMENT_APP(CMorvatelApp);

class CMorvatelApp::ModalDialogCount : public wxModalDialogHook {
public:
    explicit ModalDialogCount(CMorvatelApp& app) : m_app(app) {}
    bool AnyOpen() const { return m_open > 0; }

protected:
    int Enter(wxDialog*) override
    {
        ++m_open;
        return wxID_NONE;  // the dialog is shown
    }
    void Exit(wxDialog*) override
    {
        // Still inside the dialog's ShowModal: a waiting stop request is
        // handled once its caller has returned to the event loop.
        if (--m_open == 0 && m_app.m_stopRequested) m_app.CallAfter(&CMorvatelApp::CloseOnStopRequest);
    }

private:
    CMorvatelApp& m_app;
    int m_open = 0;
};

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

    m_modalDialogs = std::make_unique<ModalDialogCount>(*this);
    m_modalDialogs->Register();
    SetSignalHandler(SIGTERM, &CMorvatelApp::OnStopSignal);
    SetSignalHandler(SIGINT, &CMorvatelApp::OnStopSignal);

    m_frame->Show();
    m_frame->Update();
    return true;
}

int CMorvatelApp::OnExit()
{
    if (m_modalDialogs) m_modalDialogs->Unregister();
    Pexadrin_SetMessageHook(nullptr);
    return wxApp::OnExit();
}

void CMorvatelApp::OnStopSignal(int)
{
    wxGetApp().m_stopRequested = true;
    wxGetApp().CloseOnStopRequest();
}

void CMorvatelApp::CloseOnStopRequest()
{
    if (!m_stopRequested || (m_modalDialogs && m_modalDialogs->AnyOpen())) return;
    m_stopRequested = false;
    if (wxWindow* top = GetTopWindow()) top->Close(true);
    // The window goes away when the loop next runs idle; with no user input
    // arriving that needs a nudge.
    wxWakeUpIdle();
}
