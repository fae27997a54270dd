// The demo program: one dialog as its only window.
#include <csignal>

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
        // A stop request from outside (Ctrl+C, a run script) closes the
        // dialog the normal way, so the settings are stored and the adapter
        // is closed. The handler runs from the event loop, not in the signal.
        SetSignalHandler(SIGTERM, &CFendrakApp::OnStopSignal);
        SetSignalHandler(SIGINT, &CFendrakApp::OnStopSignal);
        return true;
    }

    int OnExit() override
    {
        Pexadrin_SetMessageHook(nullptr);
        return wxApp::OnExit();
    }

private:
    static void OnStopSignal(int)
    {
        if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr)
            top->Close(true);
        // The window is deleted when the loop next goes idle; with no user
        // input arriving that needs a nudge.
        wxWakeUpIdle();
    }

    CPexadrinDevice device_;
};

wxIMPLEMENT_APP(CFendrakApp);
