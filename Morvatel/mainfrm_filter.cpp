// The receive filter dialog's side of the main frame: created hidden as the
// third modeless dialog, shown and placed by F8, stored when the window closes.
#include "mainfrm.h"

#include "morvatelmsg.h"
#include "morvateltexts.h"
#include "recfilterdlg.h"

using namespace morvatel;

bool CMainFrame::CreateFilterDialog(IDeviceCalls& dev)
{
    auto* dlg = new CRecFilterDlg(dev, m_iniPath);
    if (!dlg->Create(this)) {
        delete dlg;
        morvatel::ShowMessage(MvText(text::kDialogCreateFailed), wxOK, nullptr, MvText(text::kErrorCaption));
        return false;
    }
    dlg->SetTitle(MvText(text::kFilterDlgTitle));
    m_filterDlg = dlg;
    return true;
}

tStoreFailures CMainFrame::SaveFilterDialog()
{
    return m_filterDlg ? m_filterDlg->SaveFilterSettings() : tStoreFailures();
}

void CMainFrame::OnShowFilterDlg()
{
    if (!m_filterDlg)
        return;
    // Shown as it is (a show from hidden reloads the stored banks), centred
    // over the frame horizontally with the top edges aligned.
    m_filterDlg->Show();
    const wxRect frame = GetRect();
    const wxRect own = m_filterDlg->GetRect();
    m_filterDlg->Move(frame.x + (frame.width - own.width) / 2, frame.y);
    m_filterDlg->Raise();
    m_filterDlg->Refresh();
}
