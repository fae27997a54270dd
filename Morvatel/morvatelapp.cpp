#include "morvatelapp.h"

#include <wx/cmdline.h>

#include "apppaths.h"
#include "mainfrm.h"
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
    m_frame->Show();
    m_frame->Update();
    SetTopWindow(m_frame);
    return true;
}

int CMorvatelApp::OnExit()
{
    Pexadrin_SetMessageHook(nullptr);
    return wxApp::OnExit();
}
