#include "modalcloser.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <utility>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace {

// A message box is the toolkit's native dialog, run by GTK itself rather than
// by an event loop of wx: it ends on the response its close box gives. GTK
// is loaded with the toolkit; its headers are not needed for this one call.
bool EndNativeBox(wxDialog* dialog)
{
#ifdef __WXGTK__
    if (!dynamic_cast<wxMessageDialog*>(dialog))
        return false;
    using ResponseFn = void (*)(void* gtkDialog, int response);
    static const auto respond = reinterpret_cast<ResponseFn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    constexpr int kResponseDeleteEvent = -4;  // GTK_RESPONSE_DELETE_EVENT
    if (respond && dialog->GetHandle())
        respond(dialog->GetHandle(), kResponseDeleteEvent);
    return true;
#else
    wxUnusedVar(dialog);
    return false;
#endif
}

}  // namespace

CModalCloser::CModalCloser(std::function<void()> lastStep) : m_lastStep(std::move(lastStep)) { Register(); }

CModalCloser::~CModalCloser()
{
    Watch(false);
    Unregister();
}

void CModalCloser::Request()
{
    m_pending = true;
    Watch(true);
    Step();
}

int CModalCloser::Enter(wxDialog* dialog)
{
    m_open.push_back(dialog);
    return wxID_NONE;  // the dialog is shown
}

void CModalCloser::Exit(wxDialog* dialog)
{
    const auto it = std::find(m_open.rbegin(), m_open.rend(), dialog);
    if (it != m_open.rend())
        m_open.erase(std::next(it).base());
    // Still inside the dialog's ShowModal: the next one is ended, or the last
    // step taken, once its caller has gone on.
    if (m_pending)
        m_later.CallAfter([this] { Step(); });
}

void CModalCloser::Step()
{
    if (!m_pending)
        return;
    if (!m_open.empty()) {
        AskTopToClose();
        return;
    }
    m_pending = false;
    Watch(false);
    if (m_lastStep)
        m_lastStep();
}

void CModalCloser::AskTopToClose()
{
    wxDialog* top = m_open.back();
    if (EndNativeBox(top))
        return;
    // As the close box does: the dialog may refuse (a transfer running).
    if (top->IsModal())
        top->Close();
}

void CModalCloser::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    // A dialog that refused is asked again once the events of this round
    // (the end of its transfer among them) have been handled.
    if (m_pending && !m_open.empty())
        AskTopToClose();
}

void CModalCloser::Watch(bool on)
{
    if (on == m_watching || !wxTheApp)
        return;
    m_watching = on;
    if (on)
        wxTheApp->Bind(wxEVT_IDLE, &CModalCloser::OnIdle, this);
    else
        wxTheApp->Unbind(wxEVT_IDLE, &CModalCloser::OnIdle, this);
}
