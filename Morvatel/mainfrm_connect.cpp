// The device connection side of the main frame: the modeless dialogs, the
// connect and disconnect commands, the quick commands on a running
// connection, and what the closing and the destruction do to the device.
//
// Until the connection is in place these operations change nothing: the
// window is complete and usable without a device, and combo boxes 151 and 153
// start from the bit-timing defaults (normal mode, rate index 7).
#include "mainfrm.h"

struct CMainFrame::ConnectionSide {};

void CMainFrame::ConnectionSideDeleter::operator()(ConnectionSide* p) const { delete p; }

bool CMainFrame::CreateModelessDialogs() { return true; }

void CMainFrame::GetParamSelection(int& workMode, int& baudIndex)
{
    workMode = 0;
    baudIndex = 7;
}

void CMainFrame::CloseModelessDialogs() {}
void CMainFrame::ShutDownConnection() {}
void CMainFrame::OnConnectDevice() {}
void CMainFrame::OnDisconnectDevice() {}
void CMainFrame::OnDeviceLost() {}
void CMainFrame::OnQuickSetParam() {}
void CMainFrame::ApplyQuickFilter() {}
void CMainFrame::OnSetTermination() {}
void CMainFrame::OnShowParamDlg() {}
void CMainFrame::OnWorkModeExecute() {}
void CMainFrame::OnBaudRateExecute() {}
