// The demo program: one dialog as its only window.
#include <wx/app.h>

#include "fendrakdlg.h"
#include "fendrakmsg.h"

class CFendrakApp : public wxApp {
public:
    bool OnInit() override
    {
        if (!wxApp::OnInit())
            return false;
        SetAppName("Fendrak");
        InstallLibraryMessageHook();
        auto* dlg = new CFendrakDlg(nullptr, device_);
        if (!dlg->IsReady()) {
            dlg->Destroy();
            return false;
        }
        SetTopWindow(dlg);
        dlg->Show();
        return true;
    }

    int OnExit() override
    {
        Pexadrin_SetMessageHook(nullptr);
        return wxApp::OnExit();
    }

private:
    CPexadrinDevice device_;
};

wxIMPLEMENT_APP(CFendrakApp);
