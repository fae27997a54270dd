// The device connection side of the main frame: the bit-timing dialog, the
// connect and disconnect commands, device loss, the quick commands on a
// running connection, and what closing and destruction do to the device.
//
// The behaviour is in CConnectionController (no wx); this file binds it to
// the frame: ribbon inputs, message boxes, the status pane, the pause check
// box, the trace and error views, and the device-lost event that the status
// thread posts.
#include <wx/event.h>

#include "cansenddatadlg.h"
#include "connection.h"
#include "pexadrindevicecalls.h"
#include "mainfrm.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"
#include "setparamdlg.h"
#include "buserrlistview.h"
#include "bustracelistview.h"

using namespace morvatel;

namespace {

// The library calls of the whole program. Stateless, and alive until the
// process ends, so that the dialogs may still call it while they go away.
IDeviceCalls& ProgramDeviceCalls()
{
    static PexadrinDeviceCalls calls;
    return calls;
}

}  // namespace

struct CMainFrame::ConnectionSide final : IConnectionHost, ITraceSink, IErrSink {
    explicit ConnectionSide(CMainFrame& f)
        : frame(f), ctrl(ProgramDeviceCalls(), *this, *this, *this, f.m_commands.PauseFlag())
    {
    }

    // ---- IConnectionHost (user-interface thread but PostDeviceLost) ----
    int RibbonWorkMode() override { return frame.GetWorkModeIndex(); }
    int RibbonBaudIndex() override { return frame.GetBaudRateIndex(); }
    int RibbonFrameType() override { return frame.GetFrameTypeIndex(); }
    std::string RibbonFilterIdText() override { return frame.GetFilterIdText().utf8_string(); }
    bool QuickFilterOn() override { return frame.m_commands.QuickFilterChecked(); }
    int RibbonResistorIndex() override { return frame.GetResistorIndex(); }
    void SetRibbonResistorIndex(int index) override { frame.SelectResistor(index); }
    void ShowMessage(const std::string& text) override { morvatel::ShowMessage(MvText(text.c_str()), wxOK, &frame); }
    void SetStatusPaneText(const std::string& text) override { frame.SetMessagePaneText(MvText(text.c_str())); }
    void ClearStatusPaneText(const std::string& text) override
    {
        if (frame.GetMessagePaneText() == MvText(text.c_str()))
            frame.SetMessagePaneText(wxString());
    }
    void SetTracePauseOff() override { frame.ClearPause(); }
    void StopAllSending() override
    {
        if (sendDlg)
            sendDlg->StopAllSending();
    }
    void PostDeviceLost(uint32_t connection) override
    {
        auto* event = new wxThreadEvent(EVT_DEVICE_LOST);
        event->SetExtraLong(static_cast<long>(connection));
        wxQueueEvent(&frame, event);
    }

    // ---- ITraceSink, IErrSink (receive and status threads) ----
    void AddTrace(CBUSTraceItem& row) override
    {
        if (CBUSTraceListView* view = frame.m_traceView)
            view->AddTrace(row);
    }
    void QueueForRealTimeSave(const CBUSTraceItem& row) override { frame.QueueForRealTimeSave(row); }
    void AddErr(CBUSErrItem& row) override
    {
        if (CBUSErrListView* view = frame.m_errView)
            view->AddErr(row);
    }

    // The frame's connected flag drives the command enabling.
    void Sync() { frame.SetConnected(ctrl.IsConnected()); }

    CMainFrame& frame;
    CConnectionController ctrl;
    CSetParamDlg* paramDlg = nullptr;
    CCANSendDataDlg* sendDlg = nullptr;
};

void CMainFrame::ConnectionSideDeleter::operator()(ConnectionSide* p) const { delete p; }

bool CMainFrame::CreateModelessDialogs()
{
    m_connection.reset(new ConnectionSide(*this));

    // The send list lives beside the settings file.
    const std::size_t slash = m_iniPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_iniPath.substr(0, slash + 1);
    auto* send = new CCANSendDataDlg(ProgramDeviceCalls(), *m_connection, m_commands.PauseFlag(),
                                     m_commands.ShowSentFlag(), m_iniPath, folder + "CANListPlugin.xml");
    if (!send->Create(this, false)) {
        delete send;
        morvatel::ShowMessage(MvText(text::kDialogCreateFailed), wxOK, nullptr, MvText(text::kErrorCaption));
        return false;
    }
    send->SetTitle(MvText(text::kSendDlgTitle));
    m_connection->sendDlg = send;

    auto* dlg = new CSetParamDlg(ProgramDeviceCalls(), m_iniPath, &m_connection->ctrl.InitConfig());
    if (!dlg->Create(this)) {
        delete dlg;
        morvatel::ShowMessage(MvText(text::kDialogCreateFailed), wxOK, nullptr, MvText(text::kErrorCaption));
        return false;
    }
    dlg->SetTitle(MvText(text::kParamDlgTitle));
    // Changes in the dialog show in the ribbon without running its handlers.
    dlg->selectRibbonWorkMode = [this](int index) { SelectWorkMode(index); };
    dlg->selectRibbonBaudRate = [this](int index) { SelectBaudRate(index); };
    dlg->LoadParamData();
    m_connection->paramDlg = dlg;
    m_connection->ctrl.SetParamDialog(&dlg->Logic());
    return CreateFilterDialog(ProgramDeviceCalls());
}

void CMainFrame::GetParamSelection(int& workMode, int& baudIndex)
{
    if (m_connection && m_connection->paramDlg) {
        const tParamData& p = m_connection->paramDlg->Logic().Param();
        workMode = p.WorkMode;
        baudIndex = p.BaudIndex;  // 16 (custom) selects nothing in the ribbon
        return;
    }
    workMode = 0;
    baudIndex = 7;
}

tStoreFailures CMainFrame::CloseModelessDialogs()
{
    tStoreFailures failed;
    if (!m_connection)
        return failed;
    // No timed sending survives the close; it stops before anything is stored.
    if (m_connection->sendDlg)
        m_connection->sendDlg->StopAllSending();
    if (m_connection->paramDlg) {
        m_connection->paramDlg->StopBaudDetect();
        AddStoreFailures(failed, m_connection->paramDlg->SaveParamData());
    }
    if (m_connection->sendDlg)
        AddStoreFailures(failed, m_connection->sendDlg->SaveSettings());
    return failed;
}

void CMainFrame::ShutDownConnectionThreads()
{
    if (m_connection)
        m_connection->ctrl.ShutdownThreads();
}

void CMainFrame::ShutDownConnection()
{
    if (!m_connection)
        return;
    m_connection->ctrl.Shutdown();  // timed sending stops first
    if (m_connection->paramDlg)
        m_connection->paramDlg->OnOwnerDestroy();
    m_commands.SetConnected(false);
}

void CMainFrame::OnConnectDevice()
{
    m_connection->ctrl.OnConnectDevice();
    m_connection->Sync();
}

void CMainFrame::OnDisconnectDevice()
{
    m_connection->ctrl.OnDisconnectDevice();
    m_connection->Sync();
}

void CMainFrame::OnDeviceLost(uint32_t connection)
{
    if (!m_connection)
        return;
    m_connection->ctrl.OnDeviceLost(connection);
    m_connection->Sync();
}

void CMainFrame::OnQuickSetParam() { m_connection->ctrl.OnQuickSetParam(); }
void CMainFrame::ApplyQuickFilter() { m_connection->ctrl.ApplyQuickFilter(); }
void CMainFrame::OnSetTermination() { m_connection->ctrl.OnSetTermination(); }

void CMainFrame::OnShowParamDlg()
{
    CSetParamDlg* dlg = m_connection->paramDlg;
    dlg->Show();
    // Centred over the frame horizontally, top edges aligned.
    const wxRect frame = GetRect();
    const wxRect own = dlg->GetRect();
    dlg->Move(frame.x + (frame.width - own.width) / 2, frame.y);
    dlg->Raise();
    dlg->Refresh();
}

void CMainFrame::OnShowSendDlg()
{
    CCANSendDataDlg* dlg = m_connection->sendDlg;
    if (dlg->IsIconized())
        dlg->Iconize(false);
    dlg->Show();
    // Centred over the frame both ways.
    const wxRect frame = GetRect();
    const wxRect own = dlg->GetRect();
    dlg->Move(frame.x + (frame.width - own.width) / 2, frame.y + (frame.height - own.height) / 2);
    dlg->Raise();
    dlg->Refresh();
}

CCANSendDataDlg* CMainFrame::GetSendDlg() const { return m_connection ? m_connection->sendDlg : nullptr; }

void CMainFrame::OnWorkModeExecute()
{
    CSetParamDlg* dlg = m_connection->paramDlg;
    dlg->SetWorkMode(GetWorkModeIndex());
    dlg->WriteParamData();
}

void CMainFrame::OnBaudRateExecute()
{
    CSetParamDlg* dlg = m_connection->paramDlg;
    dlg->ApplyBaudIndex(GetBaudRateIndex());
    dlg->WriteParamData();
    dlg->StopBaudDetect();
}

void CMainFrame::CloseDeviceSession()
{
    m_connection->ctrl.CloseDeviceSession();
    m_connection->Sync();
}

void CMainFrame::ReconnectDevice()
{
    m_connection->ctrl.ReconnectDevice();
    m_connection->Sync();
}

void CMainFrame::CloseDeviceSessionAskReconnect()
{
    m_connection->ctrl.CloseDeviceSessionAskReconnect();
    m_connection->Sync();
}

bool CMainFrame::LendDevice()
{
    const bool lent = m_connection->ctrl.LendDevice();
    m_connection->Sync();
    return lent;
}

void CMainFrame::TakeDeviceBack()
{
    m_connection->ctrl.TakeDeviceBack();
    m_connection->Sync();
}

bool CMainFrame::StartReceiveThread() { return m_connection->ctrl.StartReceiveThread(); }
bool CMainFrame::StopReceiveThread() { return m_connection->ctrl.StopReceiveThread(); }
bool CMainFrame::StartStatusThread() { return m_connection->ctrl.StartStatusThread(); }
bool CMainFrame::StopStatusThread() { return m_connection->ctrl.StopStatusThread(); }

CSetParamDlg* CMainFrame::GetParamDlg() const { return m_connection ? m_connection->paramDlg : nullptr; }
