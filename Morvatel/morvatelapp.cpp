#include "morvatelapp.h"

#include <wx/cmdline.h>

#include "apppaths.h"
#include "mainfrm.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"
#include "pexadrin.h"

using namespace morvatel;

wxIMPLEMENT_APP(CMorvatelApp);

namespace {

// The library's one message; may come from any thread, so the box is shown
// on the user-interface thread.
void LibraryMessage(const char* utf8)
{
    if (!utf8 || !wxTheApp) return;
    std::string text(utf8);  // the library's buffer lives only during the call
    wxTheApp->CallAfter([text] { ShowMessage(wxString::FromUTF8(text)); });
}

}  // namespace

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
    Pexadrin_SetMessageHook(&LibraryMessage);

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
