// The two local update dialogs are one design: a toolbar (open a file, start
// the update, connect the adapter), the image as a hexadecimal table, a
// status text and a progress bar, over one update engine. CFwUpgradeDlg and
// CSoftUpgradeDlg give the ids, captions, file filter and engine.
//
// A transfer borrows the main window's connection: the start lends the
// device (receive and status threads, timed sending and rate detection
// stopped), a start the engine refuses gives it back at once, and the end of
// a transfer closes the connection, waits 50 ms and reopens it silently
// (after a failed restart of the adapter the device-software dialog only
// closes it and asks the user to reconnect). The dialog cannot be closed
// while a transfer runs; destroyed anyway, it still takes the connection back.
//
// The engine's worker reaches the dialog only through CallAfter; events of
// another transfer than the engine's current one are ignored.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>

#include "updateengine.h"
#include "updatehandover.h"

class CMainFrame;
class CImageHexTable;
class wxGauge;
class wxGrid;
class wxStaticText;
class wxToolBar;

struct tUpgradeDlgSpec {
    int dialogId;
    const char* title;
    int hexViewId, progressId, statusId;
    int toolOpen, toolStart, toolConnect;
    const char* captionOpen;
    const char* captionStart;
    const char* captionConnect;
    const char* fileFilter;
    bool askReconnectOnRestartFailure;  // device software
    bool notifyFrame;                   // EVT_FRAME_NOTIFY 7 when opened, 8 when destroyed
};

class CUpgradeDlgBase : public wxDialog, private IUpdateObserver {
public:
    ~CUpgradeDlgBase() override;

    // What the open-file button does with the chosen file: load it and show
    // it. A failed load empties the table (no image is loaded any more);
    // refused while a transfer runs.
    bool OpenFile(const std::string& path);
    void OnOpenFile();      // the file dialog, then OpenFile
    void OnStartUpdate();
    void OnConnectUsb();

    CUpdateEngine& Engine() { return *m_engine; }
    wxGrid* HexView() const { return m_grid; }
    wxGauge* ProgressBar() const { return m_progress; }
    wxStaticText* StatusControl() const { return m_status; }
    wxToolBar* ToolBar() const { return m_toolbar; }
    bool ConnectedFlag() const { return m_connected; }
    // Between a start and the handling of its end.
    bool HoldsConnection() const { return m_handOver.Holds(); }

protected:
    CUpgradeDlgBase(CMainFrame* frame, const tUpgradeDlgSpec& spec, std::unique_ptr<CUpdateEngine> engine);

private:
    void OnUpdateEvent(const tUpdateEvent& event) override;  // worker thread
    void ShowUpdateMessage(const std::string& text) override;
    void HandleEvent(const tUpdateEvent& event);
    void EndTransfer(bool askReconnect);
    void SetStatusText(const std::string& text);
    void ShowImage();
    void OnClose(wxCloseEvent& event);

    CMainFrame* m_frame;
    const tUpgradeDlgSpec& m_spec;
    std::unique_ptr<CUpdateEngine> m_engine;
    CImageHexTable* m_table = nullptr;  // owned by the grid
    wxGrid* m_grid = nullptr;
    wxGauge* m_progress = nullptr;
    wxStaticText* m_status = nullptr;
    wxToolBar* m_toolbar = nullptr;
    bool m_connected = false;
    CUpdateHandOver m_handOver;
};
