/*
 * Runs the remote update dialog. Two downloaders fetch the installer and the device image into the
 * download folder, and their events come back through CallAfter to HandleDownloadEvent. A finished
 * download then asks the user what to do next. The installer is only described and its folder
 * opened. A device image is loaded into the engine and its transfer started through the hand-over,
 * whose hold blocks closing. Engine events arrive through OnUpdateEvent and are posted in the same
 * way; a finish, abort or failed restart ends the transfer and gives the hold back.
 */
#include "nwsoftupgdlg.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "apppaths.h"
#include "mainfrm.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"
#include "pexadrinupdatecalls.h"

using namespace morvatel;

const char* const CNwSoftUpgDlg::kInstallerRemote = "/Velquist安装.exe";
const char* const CNwSoftUpgDlg::kInstallerLocal = "Velquist安装.exe";
const char* const CNwSoftUpgDlg::kDeviceImageRemote = "/USB_CAN_Adapter.qxa";
const char* const CNwSoftUpgDlg::kDeviceImageLocal = "USB_CAN_Adapter.qxa";

namespace {

// The opener is a function-local static shared by every dialog. While it is empty, OpenFolder uses
// the desktop's default application instead.
CNwSoftUpgDlg::FolderOpener& FolderOpenerSlot()
{
    static CNwSoftUpgDlg::FolderOpener opener;
    return opener;
}

void OpenFolder(const std::string& folder)
{
    if (auto& opener = FolderOpenerSlot()) {
        opener(folder);
        return;
    }
    wxLaunchDefaultApplication(wxString::FromUTF8(folder));
}

}  // namespace

void CNwSoftUpgDlg::SetFolderOpenerForTesting(FolderOpener opener)
{
    FolderOpenerSlot() = std::move(opener);
}

// An empty serverFile falls back to the settings file of AppInfo, and a null engine to the real
// device-software engine. The hand-over is built from the same frame.
CNwSoftUpgDlg::CNwSoftUpgDlg(CMainFrame* frame, std::string serverFile, std::unique_ptr<CUpdateEngine> engine)
    : m_frame(frame),
      m_serverFile(serverFile.empty() ? AppInfoFile(kUpdateServerFile) : std::move(serverFile)),
      m_engine(engine ? std::move(engine) : std::make_unique<CDevSoftUpgrade>()),
      m_handOver(frame)
{
    Create(frame, IDD, MvText(text::kNwUpgTitle), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // The engine reports to this dialog through its observer interface, OnUpdateEvent and
    // ShowUpdateMessage.
    m_engine->SetNotifyWnd(this);

    // The controls keep the places of the dialog's template (dialog units).
    auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    new wxStaticBox(this, wxID_ANY, MvText(text::kNwGroupHost), at(7, 7), size(385, 69));
    auto* checkHost = new wxButton(this, IDC_CHECK_HOST, MvText(text::kCheckUpdate), at(14, 20), size(50, 14));
    m_hostStatus = new wxStaticText(this, IDC_HOST_STATUS, wxString(), at(14, 41), size(217, 8),
                                    wxST_NO_AUTORESIZE);
    m_hostProgress = new wxGauge(this, IDC_HOST_PROGRESS, 100, at(14, 54), size(369, 14));

    new wxStaticBox(this, wxID_ANY, MvText(text::kNwGroupDevice), at(7, 86), size(385, 64));
    m_openDevice = new wxButton(this, IDC_OPEN_DEVICE, MvText(text::kNwOpenDevice), at(14, 98), size(50, 14));
    auto* checkDevice = new wxButton(this, IDC_CHECK_DEVICE, MvText(text::kCheckUpdate), at(78, 98), size(50, 14));
    m_deviceStatus = new wxStaticText(this, IDC_DEVICE_STATUS, wxString(), at(14, 118), size(241, 8),
                                      wxST_NO_AUTORESIZE);
    m_deviceProgress = new wxGauge(this, IDC_DEVICE_PROGRESS, 100, at(14, 131), size(369, 14));
    SetClientSize(size(399, 160));

    checkHost->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCheckHostUpdate(); });
    checkDevice->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCheckDeviceUpdate(); });
    m_openDevice->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOpenDevice(); });
    Bind(wxEVT_CLOSE_WINDOW, &CNwSoftUpgDlg::OnClose, this);
    CloseOnEscape(*this);

    std::string error;
    // A failed load is not reported here: its error is dropped, and StartDownload retries the
    // load, with a message, at the first request.
    m_serverLoaded = LoadUpdateServerSettings(m_serverFile, m_server, error);
    // Each event is copied into a CallAfter, so HandleDownloadEvent always runs on the
    // user-interface thread, whatever thread the downloader reports from.
    auto observer = [this](const DownloadEvent& e) { CallAfter([this, e] { HandleDownloadEvent(e); }); };
    m_hostDown.InitDownload(observer, "QXAppDown", m_server);
    m_deviceDown.InitDownload(observer, "QXDevSoftDown", m_server);

    SyncConnected();
    PostFrameNotify(m_frame, 7);
}

CNwSoftUpgDlg::~CNwSoftUpgDlg()
{
    // Nothing of the workers may reach the dialog once it is gone.
    m_hostDown.Stop();
    m_deviceDown.Stop();
    m_engine->StopUpdate();
    // Whatever the hand-over still holds for a transfer is given back before the dialog is gone.
    m_handOver.GiveBack();
    PostFrameNotify(m_frame, 8);
}

void CNwSoftUpgDlg::OnClose(wxCloseEvent& event)
{
    // A transfer to the adapter is not abandoned halfway by the close box.
    if (m_handOver.Holds() && event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();
}

void CNwSoftUpgDlg::SyncConnected()
{
    // A null frame counts as not connected. The open button is enabled only while no device is
    // connected.
    m_connected = m_frame && m_frame->IsConnected();
    m_openDevice->Enable(!m_connected);
}

void CNwSoftUpgDlg::StartDownload(CNwSoftDown& down, const char* remote, const char* local, std::string& pathOut)
{
    // Settings that failed at construction are loaded again here. On success both downloaders are
    // set up anew against the loaded server; on failure the error is shown and no download starts.
    if (!m_serverLoaded) {
        std::string error;
        m_serverLoaded = LoadUpdateServerSettings(m_serverFile, m_server, error);
        if (!m_serverLoaded) {
            ShowMessage(wxString::FromUTF8(error), wxOK, this);
            return;
        }
        m_hostDown.InitDownload([this](const DownloadEvent& e) { CallAfter([this, e] { HandleDownloadEvent(e); }); },
                                "QXAppDown", m_server);
        m_deviceDown.InitDownload(
            [this](const DownloadEvent& e) { CallAfter([this, e] { HandleDownloadEvent(e); }); }, "QXDevSoftDown",
            m_server);
    }
    // The folder is made when missing; when that fails the download fails
    // writing its file and says so.
    const std::string folder = DownloadDir();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (down.IsBusy())
        return;  // a second press changes nothing visible
    // The path is stored only when a download actually starts, so the finish handlers use the file
    // just requested: the download folder followed by the local name.
    pathOut = folder + local;
    down.StartDownload(remote, pathOut);
}

void CNwSoftUpgDlg::OnCheckHostUpdate()
{
    StartDownload(m_hostDown, kInstallerRemote, kInstallerLocal, m_installerPath);
}

void CNwSoftUpgDlg::OnCheckDeviceUpdate()
{
    StartDownload(m_deviceDown, kDeviceImageRemote, kDeviceImageLocal, m_deviceImagePath);
}

void CNwSoftUpgDlg::OnOpenDevice()
{
    if (m_frame && !m_frame->IsConnected())
        m_frame->OnConnectDevice();
    SyncConnected();
}

void CNwSoftUpgDlg::HandleDownloadEvent(const DownloadEvent& event)
{
    // Events are matched to a downloader by its Id; an event of neither current downloader changes
    // nothing.
    const bool host = event.downloaderId == m_hostDown.Id();
    if (!host && event.downloaderId != m_deviceDown.Id())
        return;
    wxStaticText* status = host ? m_hostStatus : m_deviceStatus;
    wxGauge* progress = host ? m_hostProgress : m_deviceProgress;
    switch (event.kind) {
    case DownloadEvent::Kind::Start:
    case DownloadEvent::Kind::Failed:
        status->SetLabel(wxString::FromUTF8(event.text));
        break;
    case DownloadEvent::Kind::Progress:
        status->SetLabel(wxString::FromUTF8(event.text));
        progress->SetValue(event.percent);
        break;
    case DownloadEvent::Kind::Finished:
        status->SetLabel(wxString::FromUTF8(event.text));
        if (host)
            OnHostFinished();
        else
            OnDeviceImageFinished();
        break;
    case DownloadEvent::Kind::Status:
        break;  // the phase texts show with the next event that has a handler
    }
}

void CNwSoftUpgDlg::OnHostFinished()
{
    if (ShowMessage(MvText(text::kNwAskInstall), wxYES_NO | wxICON_QUESTION, this, MvText(text::kNwAskCaption)) !=
        wxYES)
        return;
    // Never run: show what was fetched, so the user can check it, and where.
    std::error_code ec;
    // A size that cannot be read is shown as 0. The hash is taken over the file at the stored
    // installer path.
    const auto bytes = std::filesystem::file_size(m_installerPath, ec);
    const std::string sha = Sha256OfFile(m_installerPath);
    wxString info = wxString::Format(MvText(text::kNwInstallerInfo), wxString::FromUTF8(m_installerPath),
                                     static_cast<unsigned long long>(ec ? 0 : bytes), wxString::FromUTF8(sha));
    ShowMessage(info, wxOK | wxICON_INFORMATION, this, MvText(text::kNwAskCaption));
    OpenFolder(DownloadDir());
}

void CNwSoftUpgDlg::OnDeviceImageFinished()
{
    if (ShowMessage(MvText(text::kNwAskUpdateDevice), wxYES_NO | wxICON_QUESTION, this,
                    MvText(text::kNwAskCaption)) != wxYES)
        return;
    // An earlier image still on its way: the engine cannot take another, and
    // the running transfer keeps its progress.
    if (m_engine->IsBusy() || m_handOver.Holds()) {
        ShowMessage(MvText(text::kNwUpdateRunning), wxOK, this);
        return;
    }
    // The bar is reset before loading, so a file that fails to load leaves it at 0.
    m_deviceProgress->SetValue(0);
    // A file that does not load sends nothing and stops nothing.
    if (!m_engine->LoadFile(m_deviceImagePath)) {
        const std::string& why = m_engine->LoadError();
        // An empty load error falls back to the program's own text.
        ShowMessage(wxString::FromUTF8(why.empty() ? text::kNwImageLoadFailed : why.c_str()), wxOK, this);
        return;
    }
    StartDeviceUpdate();
}

void CNwSoftUpgDlg::StartDeviceUpdate()
{
    // When the hand-over does not start the transfer, the status label keeps its text.
    if (!m_handOver.Start(*m_engine))
        return;
    m_deviceStatus->SetLabel(wxString::FromUTF8(m_engine->StatusText()));
}

// Runs on the worker thread. The event is copied into the posted call, so HandleUpdateEvent reads
// it on the user-interface thread.
void CNwSoftUpgDlg::OnUpdateEvent(const tUpdateEvent& event)
{
    CallAfter([this, event] { HandleUpdateEvent(event); });
}

void CNwSoftUpgDlg::ShowUpdateMessage(const std::string& text)
{
    ShowMessage(wxString::FromUTF8(text), wxOK, this);
}

void CNwSoftUpgDlg::HandleUpdateEvent(const tUpdateEvent& event)
{
    // Events carrying another transfer number than the engine's current one are ignored, so a late
    // event of a stopped transfer cannot move the current bars.
    if (event.transfer != m_engine->TransferNumber())
        return;
    switch (event.kind) {
    case UpdateEventKind::Started:
    case UpdateEventKind::Status:
        m_deviceStatus->SetLabel(wxString::FromUTF8(event.status));
        break;
    case UpdateEventKind::Progress:
        m_deviceStatus->SetLabel(wxString::FromUTF8(event.status));
        m_deviceProgress->SetValue(event.percent);
        break;
    case UpdateEventKind::Aborted:
    case UpdateEventKind::Finished:
        EndTransfer(false);
        break;
    // Only a failed restart ends the transfer with askReconnect set; an abort or a finish ends it
    // without.
    case UpdateEventKind::RestartFailed:
        EndTransfer(true);
        break;
    }
}

void CNwSoftUpgDlg::EndTransfer(bool askReconnect)
{
    // The engine is stopped before the hold is given back, and the open button is then brought in
    // line with the frame's connection state.
    m_engine->StopUpdate();
    m_deviceStatus->SetLabel(wxString::FromUTF8(m_engine->StatusText()));
    m_handOver.GiveBack(askReconnect);
    SyncConnected();
}
