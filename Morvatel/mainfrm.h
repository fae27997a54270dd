// The main window: ribbon with the quick settings, the strip above it
// (application menu, connect and disconnect, the dialog buttons of the tab
// row), the tabbed view, the status bar and the keys. Every command, from a
// control or a key, goes through one dispatcher (CMainCommands) that refuses
// a command its enable rule disables; the update handlers show the same rules.
//
// The ribbon state (check boxes, combo boxes, filter identifier) is restored
// from [MainOpInfo] CanOpInfo in AppInfo/CANInfo.ini at the end of the
// creation and stored there when the window goes away.
#pragma once

#include <wx/frame.h>
#include <wx/weakref.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "maincommands.h"
#include "mainopinfo.h"
#include "storefailure.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxNotebook;
class wxRibbonBar;
class wxStaticText;
class wxToolBar;
class wxThreadEvent;
class CBUSErrListView;
class CBUSTraceListView;
struct CBUSTraceItem;
class CMorvatelView;
class CRecFilterDlg;
class CSetParamDlg;
class IDeviceCalls;
class CCANSendDataDlg;
class CXTPControlMaskEdit;
class CXTPControlMaskEditCtrl;

// Posted to the main frame (any thread): GetInt() is the value. 1: a full
// trace save finished (the message pane is emptied); 7 and 8: an update
// dialog opened or closed; other values: nothing.
wxDECLARE_EVENT(EVT_FRAME_NOTIFY, wxThreadEvent);
// Posted by the status thread when the adapter no longer answers;
// GetExtraLong() is the number of the connection the thread was started for.
wxDECLARE_EVENT(EVT_DEVICE_LOST, wxThreadEvent);

// Posts EVT_FRAME_NOTIFY with `value` (never waits).
void PostFrameNotify(wxEvtHandler* frame, int value);

class CMainFrame : public wxFrame {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds the whole window. `iniPath` is the settings file of the ribbon
    // state (empty: <appdir>AppInfo/CANInfo.ini). False when a part could not
    // be built; the caller then destroys the frame.
    bool Create(wxWindow* parent = nullptr, const std::string& iniPath = std::string());

    // ---- Commands ---------------------------------------------------------
    morvatel::CMainCommands& Commands() { return m_commands; }
    // Runs a command through the dispatcher and refreshes the controls.
    // False when the command is disabled (or unknown).
    bool DispatchCommand(int id);
    // A key of the accelerator table; true when the key belongs to it (it is
    // then used up, also when its command is disabled).
    bool HandleAcceleratorKey(const wxKeyEvent& event);
    // Applies the enable rules and check states to every control now (the
    // same runs at idle time). A focus left nowhere, or on a control just
    // disabled, then moves to the trace list, where the keys still reach
    // the frame.
    void RefreshCommandUI();

    bool IsConnected() const { return m_commands.IsConnected(); }
    void SetConnected(bool connected);
    // Flags read by other threads (receive thread, send path).
    bool IsPaused() const { return m_commands.Paused(); }
    bool IsShowSent() const { return m_commands.ShowSent(); }
    bool IsAutoScroll() const { return m_commands.AutoScroll(); }
    // Pause off with its check box (receive thread start and stop).
    void ClearPause();
    void DisableAutoScroll();
    void PauseTrace();

    // ---- Views --------------------------------------------------------------
    CBUSTraceListView* GetTraceView() const { return m_traceView; }
    CBUSErrListView* GetErrView() const { return m_errView; }
    wxNotebook* GetTabControl() const { return m_tabControl; }

    // ---- Ribbon inputs, read when a command uses them -----------------------
    int GetWorkModeIndex() const;   // combo 151
    int GetBaudRateIndex() const;   // combo 153
    int GetFrameTypeIndex() const;  // combo 155
    int GetResistorIndex() const;   // combo 158
    wxString GetFilterIdText() const;  // edit 157
    uint32_t GetFilterId() const;      // edit 157 read as hexadecimal
    // An index outside the items leaves no item selected.
    void SelectWorkMode(int index);
    void SelectBaudRate(int index);
    void SelectResistor(int index);

    // ---- Status bar ---------------------------------------------------------
    // The program's message in the message pane ("设备断开", "正在保存"...).
    // The help of a tool or menu item under the pointer is shown over it for
    // a while and is not part of it.
    void SetMessagePaneText(const wxString& text);
    wxString GetMessagePaneText() const { return m_message; }
    // Tool and menu help in the message pane; hidden again, the pane shows
    // the program's message as it is then.
    void DoGiveHelp(const wxString& help, bool show) override;

    // ---- Window side operations ---------------------------------------------
    void OnFrameNotify(int value);
    void OnSetTheme(int themeId);
    int GetTheme() const { return m_theme; }
    void OnClearList();
    void OnNextTab();
    void LoadUiState();
    // Stores the ribbon's state, once: at the close, or when the window is
    // destroyed without one. The failure to tell, if any.
    tStoreFailures SaveUiState();
    void OnAppAbout();

    // Commands of later parts of the program: their dialogs and the trace
    // saves come with those parts.
    void OnShowFilterDlg();
    void OnSaveTrace();
    void OnRealTimeSave();
    void OnSoftUpgrade();
    void OnFwUpgrade();
    void OnCheckUpdate();

    // ======== Trace saves (defined in mainfrm_save.cpp) ========================
    // Any thread: a copy of a row just added to the trace list, for a running
    // real-time save (nothing while none records).
    void QueueForRealTimeSave(const CBUSTraceItem& row);
    bool IsFullSaveRunning() const;
    bool IsRealTimeSaveActive() const;   // recording
    bool IsRealTimeSaveRunning() const;  // recording or winding down
    // Creation step: the full and real-time saves.
    void CreateSaves();
    // Destruction, after the receive and status threads stopped: the
    // real-time save is stopped and waited for; a running full save is
    // announced ("后台正在保存文件，稍后将自动关闭！") and waited for. With
    // `dispatch` the window keeps handling its events while it waits.
    void ShutDownSaves(bool dispatch);
    // Closing: the dialogs' stores that failed, told once on the path of
    // the saves' last messages (shown before the window goes).
    void TellStoreFailures(const tStoreFailures& failed);
    struct SaveSide;
    struct SaveSideDeleter {
        void operator()(SaveSide* p) const;
    };
    std::unique_ptr<SaveSide, SaveSideDeleter> m_saves;
    // ======== end of the trace saves ==========================================

    // ======== Device connection side (defined in mainfrm_connect.cpp) ========
    // Creation step: the modeless dialogs; false ends the creation.
    bool CreateModelessDialogs();
    // The bit-timing dialog's working mode and rate index; combos 151 and 153
    // follow them at start-up, whatever the saved ribbon state says.
    void GetParamSelection(int& workMode, int& baudIndex);
    // Closing, before the window is destroyed: sending stopped, the dialogs'
    // settings stored; the files that could not be written.
    tStoreFailures CloseModelessDialogs();
    // Destruction, after the ribbon state is stored: threads stopped, the
    // device closed when connected.
    void ShutDownConnection();
    // Its first half: the receive and status threads stopped.
    void ShutDownConnectionThreads();
    void OnConnectDevice();           // 32771, F5
    void OnDisconnectDevice();        // 32772, F6
    void OnDeviceLost(uint32_t connection);  // EVT_DEVICE_LOST of that connection
    void OnQuickSetParam();           // 32782, Ctrl+E
    void ApplyQuickFilter();          // after 134 / Ctrl+F flipped the state
    void OnSetTermination();          // 32795, Ctrl+R
    void OnShowParamDlg();            // 32787, F7
    void OnShowSendDlg();             // 32789, F9
    void OnWorkModeExecute();         // an item picked in combo 151
    void OnBaudRateExecute();         // an item picked in combo 153
    // For the update dialogs: close silently, reopen silently, and close after
    // a failed restart of the adapter (the pane asks the user to reconnect).
    void CloseDeviceSession();
    void ReconnectDevice();
    void CloseDeviceSessionAskReconnect();
    // Handing the open device to an update engine and taking it back after a
    // start the engine refused (CConnectionController::LendDevice). False
    // when not connected.
    bool LendDevice();
    void TakeDeviceBack();
    // The receive and status threads (the update dialogs stop them before a
    // transfer). Start: false when one exists or it cannot be created; stop:
    // false when none ran, otherwise returns once the thread has ended.
    bool StartReceiveThread();
    bool StopReceiveThread();
    bool StartStatusThread();
    bool StopStatusThread();
    // The bit-timing dialog (hidden until F7).
    CSetParamDlg* GetParamDlg() const;
    // The send dialog (hidden until F9).
    CCANSendDataDlg* GetSendDlg() const;
    struct ConnectionSide;
    struct ConnectionSideDeleter {
        void operator()(ConnectionSide* p) const;
    };
    std::unique_ptr<ConnectionSide, ConnectionSideDeleter> m_connection;
    // ======== end of the device connection side ==============================

    // ---- Receive filter dialog (mainfrm_filter.cpp) ----
    // Creation step after the bit-timing dialog; false ends the creation.
    bool CreateFilterDialog(IDeviceCalls& dev);
    // Closing: stores the banks (after the other dialogs); the file that
    // could not be written.
    tStoreFailures SaveFilterDialog();
    // Hidden until F8.
    CRecFilterDlg* GetFilterDlg() const { return m_filterDlg; }

private:
    bool CreateStatusBarPanes();
    bool CreateStrip();
    bool CreateRibbon();
    void BindCommands();
    // `fromClose`: the window was closed (not destroyed directly) and may
    // keep handling events while it waits for the saves.
    void ShutDown(bool fromClose = false);

    void OnCommandEvent(wxCommandEvent& event);
    void OnUpdateCommandUI(wxUpdateUIEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnChildFocus(wxChildFocusEvent& event);
    void KeepKeysReachable();
    void OnCloseWindow(wxCloseEvent& event);
    void OnAppMenu(wxCommandEvent& event);
    void OnFrameNotifyEvent(wxThreadEvent& event);
    void OnDeviceLostEvent(wxThreadEvent& event);
    void OnStatusBarMotion(wxMouseEvent& event);

    morvatel::CMainCommands m_commands;
    std::string m_iniPath;
    int m_theme = 0;
    bool m_ribbonBuilt = false;
    bool m_shutDown = false;
    bool m_closing = false;

    CMorvatelView* m_view = nullptr;
    CBUSTraceListView* m_traceView = nullptr;
    CBUSErrListView* m_errView = nullptr;
    wxNotebook* m_tabControl = nullptr;

    wxToolBar* m_strip = nullptr;
    wxRibbonBar* m_ribbon = nullptr;
    std::array<wxCheckBox*, 4> m_checks{};  // 131..134
    wxChoice* m_workMode = nullptr;
    wxChoice* m_baudRate = nullptr;
    wxChoice* m_frameType = nullptr;
    wxChoice* m_resistor = nullptr;
    CXTPControlMaskEdit* m_filterIdControl = nullptr;
    CXTPControlMaskEditCtrl* m_filterId = nullptr;
    CRecFilterDlg* m_filterDlg = nullptr;
    // The control that had the focus last: it gets it back when the frame
    // is active again.
    wxWeakRef<wxWindow> m_lastFocus;
    wxString m_message;

    morvatel::tMainOpInfo m_loadInfo;
    morvatel::tMainOpInfo m_saveInfo;
    bool m_uiStateStored = false;

    wxDECLARE_NO_COPY_CLASS(CMainFrame);
};
