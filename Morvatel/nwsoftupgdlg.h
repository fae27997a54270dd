// The remote update dialog "软件更新": downloads the product installer and the
// adapter's device software from the update server, each with its own
// downloader, status text and progress bar, and sends a downloaded device
// image to the adapter with its own device-software engine.
//
// The installer is a program for another platform, fetched over plain FTP
// without a signature: it is never run. Answering Yes shows where it is,
// its size and its SHA-256, and opens its folder.
//
// Escape closes the dialog as the title bar does; both are refused while the
// adapter is being updated. Closing during a download abandons it at once,
// whatever the download waits for.
//
// Workers reach the dialog only through CallAfter; events of a downloader or
// a transfer that is not this dialog's current one are ignored. The dialog
// stops its downloaders and its engine before it goes away.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <string>

#include "nwsoftdown.h"
#include "updateengine.h"
#include "updatehandover.h"

class CMainFrame;
class wxButton;
class wxGauge;
class wxStaticText;

class CNwSoftUpgDlg : public wxDialog, private IUpdateObserver {
public:
    enum : int {
        IDD = 358,
        IDC_HOST_PROGRESS = 1106,
        IDC_HOST_STATUS = 1107,
        IDC_DEVICE_PROGRESS = 1108,
        IDC_DEVICE_STATUS = 1109,
        IDC_CHECK_HOST = 1110,
        IDC_CHECK_DEVICE = 1111,
        IDC_OPEN_DEVICE = 1112,
    };

    // Remote names on the server and the local names in the download folder.
    static const char* const kInstallerRemote;
    static const char* const kInstallerLocal;
    static const char* const kDeviceImageRemote;
    static const char* const kDeviceImageLocal;

    // `serverFile`: the update server's settings (empty: AppInfo/UpdateServer.ini).
    // `engine`: another engine (tests); null: the device-software engine
    // over the real library.
    explicit CNwSoftUpgDlg(CMainFrame* frame, std::string serverFile = std::string(),
                           std::unique_ptr<CUpdateEngine> engine = nullptr);
    ~CNwSoftUpgDlg() override;

    // The two buttons "检查更新" (1110, 1111) and "打开设备" (1112).
    void OnCheckHostUpdate();
    void OnCheckDeviceUpdate();
    void OnOpenDevice();

    // Opens a folder in the desktop's file manager; tests replace it.
    using FolderOpener = std::function<void(const std::string& folder)>;
    static void SetFolderOpenerForTesting(FolderOpener opener);

    CNwSoftDown& HostDownloader() { return m_hostDown; }
    CNwSoftDown& DeviceDownloader() { return m_deviceDown; }
    CUpdateEngine& Engine() { return *m_engine; }
    wxStaticText* HostStatus() const { return m_hostStatus; }
    wxStaticText* DeviceStatus() const { return m_deviceStatus; }
    wxGauge* HostProgress() const { return m_hostProgress; }
    wxGauge* DeviceProgress() const { return m_deviceProgress; }
    wxButton* OpenDeviceButton() const { return m_openDevice; }
    bool ConnectedFlag() const { return m_connected; }
    bool HoldsConnection() const { return m_handOver.Holds(); }

private:
    void StartDownload(CNwSoftDown& down, const char* remote, const char* local, std::string& pathOut);
    void HandleDownloadEvent(const DownloadEvent& event);
    void OnHostFinished();
    void OnDeviceImageFinished();
    void StartDeviceUpdate();
    void OnUpdateEvent(const tUpdateEvent& event) override;  // worker thread
    void ShowUpdateMessage(const std::string& text) override;
    void HandleUpdateEvent(const tUpdateEvent& event);
    void EndTransfer(bool askReconnect);
    void SyncConnected();
    void OnClose(wxCloseEvent& event);

    CMainFrame* m_frame;
    std::string m_serverFile;
    std::unique_ptr<CUpdateEngine> m_engine;
    CNwSoftDown m_hostDown;
    CNwSoftDown m_deviceDown;
    bool m_serverLoaded = false;
    UpdateServerSettings m_server;

    wxStaticText* m_hostStatus = nullptr;
    wxStaticText* m_deviceStatus = nullptr;
    wxGauge* m_hostProgress = nullptr;
    wxGauge* m_deviceProgress = nullptr;
    wxButton* m_openDevice = nullptr;

    std::string m_installerPath;
    std::string m_deviceImagePath;
    bool m_connected = false;
    CUpdateHandOver m_handOver;
};
