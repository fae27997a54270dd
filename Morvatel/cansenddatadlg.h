// The modeless send dialog "CAN发送数据". Its behaviour is in
// CCANSendDataLogic; this window builds the controls, hands their values to
// the logic, and draws the send list and the buttons from it.
//
// Created hidden by the main frame and hidden again, never destroyed, when
// the user closes it (title bar or Escape: sending stops and the settings are
// stored). Every explicit show (hidden to shown) reloads the stored settings
// and the list, unless the last store failed: what the user entered then
// stays until a store succeeds.
//
// Threads: the timer thread reaches this window only by CallAfter (a redraw
// of the buttons when a mode ends by itself); the buttons are drawn from the
// engine's state at that moment. The selection that selected sending reads is
// published on selection events and, while it runs, by a short wxTimer.
#pragma once

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "cansenddatalogic.h"

class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxStaticText;
class wxTextCtrl;
class CHexMaskEdit;

// The send list: a virtual list whose texts come from the logic.
class CSendListCtrl : public wxListCtrl {
public:
    CSendListCtrl(wxWindow* parent, wxWindowID id, const CCANSendDataLogic* const* logic);

private:
    wxString OnGetItemText(long item, long column) const override;
    const CCANSendDataLogic* const* logic_;
};

class CCANSendDataDlg : public wxDialog, private ISendDlgHost {
public:
    enum : int {
        IDD = 340,
        IDC_FRAME_TYPE = 1000,
        IDC_FRAME_FORMAT = 1001,
        IDC_FRAME_ID = 1002,
        IDC_ID_INC = 1003,
        IDC_DATA_INC = 1004,
        IDC_DLC = 1005,
        IDC_DATA = 1006,
        IDC_SEND_NOW = 1007,
        IDC_ADD_TO_LIST = 1008,
        IDC_FRAMES = 1009,
        IDC_TIMES = 1010,
        IDC_INTERVAL = 1011,
        IDC_LIST_TIMES = 1012,
        IDC_SEND_LIST_CTRL = 1013,
        IDC_SEND_LIST = 1014,
        IDC_DELETE = 1015,
        IDC_CLEAR = 1016,
        IDC_SAVE_LIST = 1059,
        IDC_IMPORT_LIST = 1060,
        IDC_MOVE_UP = 1062,
        IDC_MOVE_DOWN = 1063,
        IDC_SEND_SELECTED = 1065,
        IDC_NAME = 1067,
    };

    // `dev`, `trace` and the two flags (trace paused, sent frames shown) must
    // outlive the dialog; iniPath and xmlPath are the settings and list files.
    CCANSendDataDlg(IDeviceCalls& dev, ITraceSink& trace, const std::atomic<bool>& pause,
                    const std::atomic<bool>& showSent, std::string iniPath, std::string xmlPath);
    ~CCANSendDataDlg() override;

    // Builds the hidden window in the normal or the receive-trigger mode;
    // false when it cannot be created.
    bool Create(wxWindow* parent, bool rcvTrgMode = false);

    // Hidden to shown runs the explicit-show reload before the window appears.
    bool Show(bool show = true) override;

    // The main frame's calls (safe before Create). SaveSettings gives the
    // files that could not be written, for the frame to tell.
    void StopAllSending();
    tStoreFailures SaveSettings();

    CCANSendDataLogic& Logic() { return *m_logic; }

    // The controls, for tests.
    wxWindow* Control(int id) const { return FindWindow(id); }
    CSendListCtrl* ListCtrl() const { return m_list; }
    CHexMaskEdit* IdEdit() const { return m_id; }
    CHexMaskEdit* DataEdit() const { return m_data; }
    // What the buttons do (tests and the handlers).
    void PressButton(int id);
    // Same as a double click on a row (-1: empty space).
    void DoubleClickRow(long row);
    // Redraws the buttons from the engine's state now.
    void RenderButtons();

private:
    // ISendDlgHost
    tTxEntryTexts ReadEntry() override;
    void WriteEntry(const tTxEntryTexts& t) override;
    void FocusCountField(TxCountField field) override;
    void ListChanged(bool selectionGone) override;
    std::vector<uint8_t> ListSelection() override;
    void ShowMessage(const std::string& text) override;
    void SendingStateChanged() override;

    void BuildControls();
    void InitControlsOnce();
    void OnCloseWindow(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnSaveList();
    void OnImportList();
    void OnDeleteItems();
    void OnMove(bool up);
    void OnSelectionTimer(wxTimerEvent& event);

    CFrameSender m_sender;
    CMSSendTimer m_timer;
    std::string m_iniPath;
    std::string m_xmlPath;
    // Declared after the sender and the timer, so it goes first.
    std::unique_ptr<CCANSendDataLogic> m_logic;
    const CCANSendDataLogic* m_logicView = nullptr;
    wxTimer m_selectionTimer;

    wxChoice* m_type = nullptr;
    wxChoice* m_format = nullptr;
    CHexMaskEdit* m_id = nullptr;
    wxTextCtrl* m_dlc = nullptr;
    CHexMaskEdit* m_data = nullptr;
    wxTextCtrl* m_frames = nullptr;
    wxTextCtrl* m_times = nullptr;
    wxTextCtrl* m_interval = nullptr;
    wxTextCtrl* m_listTimes = nullptr;
    wxCheckBox* m_idInc = nullptr;
    wxCheckBox* m_dataInc = nullptr;
    wxTextCtrl* m_name = nullptr;
    wxButton* m_sendNow = nullptr;
    wxButton* m_add = nullptr;
    wxBitmapButton* m_up = nullptr;
    wxBitmapButton* m_down = nullptr;
    wxButton* m_delete = nullptr;
    wxButton* m_clear = nullptr;
    wxButton* m_saveList = nullptr;
    wxButton* m_importList = nullptr;
    wxButton* m_sendSelected = nullptr;
    wxButton* m_sendList = nullptr;
    CSendListCtrl* m_list = nullptr;
};
