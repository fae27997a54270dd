// The modeless bit-timing, working-mode and rate-detection dialog. Its
// behaviour lives in CSetParamLogic; this window forwards its events there
// and shows the logic's control state after every change.
//
// Created hidden by the main frame and hidden again, never destroyed, when the
// user closes it (title bar or Escape). The receive thread reaches it only
// through Logic().IsDetecting() and Logic().OfferDetectedBaudRate(), which
// posts the window work to this dialog with CallAfter.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

#include "setparamlogic.h"

class wxButton;
class wxChoice;
class wxListCtrl;
class wxStaticText;
class wxTextCtrl;

class CSetParamDlg : public wxDialog, private ISetParamHost, private IUiPoster {
public:
    // Control identifiers of the dialog.
    enum : int {
        IDC_BAUDRATE = 1017,
        IDC_TS1 = 1018,
        IDC_TS2 = 1019,
        IDC_BRP = 1020,
        IDC_SJW = 1021,
        IDC_WORKMODE = 1022,
        IDC_DETECT_LIST = 1030,
        IDC_DETECT = 1031,
        IDC_CLEAR = 1032,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };

    // `dev` must outlive the dialog; `initConfig` is the process-wide initial
    // configuration (may be null, see SetInitConfigTarget).
    CSetParamDlg(IDeviceCalls& dev, std::string iniPath, tCanInitConfig* initConfig);

    // Builds the hidden window; false when it cannot be created.
    bool Create(wxWindow* parent);

    CSetParamLogic& Logic() { return m_logic; }
    const CSetParamLogic& Logic() const { return m_logic; }

    // The main frame's ribbon lists 151 (mode) and 153 (rate): select an
    // entry there without running their handlers.
    std::function<void(int)> selectRibbonWorkMode;
    std::function<void(int)> selectRibbonBaudRate;

    // Show reloads the stored record when the window goes from hidden to
    // shown (not after a store that failed: the controls keep their values).
    bool Show(bool show = true) override;

    // Operations of the main frame, with the window kept up to date.
    void LoadParamData() { m_logic.LoadParamData(); }
    // The file that could not be written (the frame tells it at its close).
    tStoreFailures SaveParamData() { return m_logic.SaveParamData(); }
    void WriteParamData() { m_logic.WriteParamData(); }
    void ApplyBaudIndex(int index) { m_logic.ApplyBaudIndex(index); }
    void SetWorkMode(int mode) { m_logic.SetWorkMode(mode); }
    void StopBaudDetect() { m_logic.StopBaudDetect(); }
    // The main window goes away: stop a detection, store the controls, and
    // stop writing into the initial configuration.
    void OnOwnerDestroy();
    void SetInitConfigTarget(tCanInitConfig* initConfig) { m_logic.SetInitConfigTarget(initConfig); }

    // For tests: the controls.
    wxChoice* BaudRateChoice() const { return m_baud; }
    wxChoice* WorkModeChoice() const { return m_mode; }
    wxChoice* Ts1Choice() const { return m_ts1; }
    wxChoice* Ts2Choice() const { return m_ts2; }
    wxTextCtrl* BrpEdit() const { return m_brp; }
    wxButton* DetectButton() const { return m_detect; }
    wxButton* ClearButton() const { return m_clear; }
    wxButton* OkButton() const { return m_ok; }
    wxListCtrl* DetectList() const { return m_list; }
    // Same as a click on a row of the detection list.
    void ClickDetectRow(int row);

private:
    // ISetParamHost
    void SelectRibbonWorkMode(int index) override;
    void SelectRibbonBaudRate(int index) override;
    void ShowMessage(const std::string& text) override;
    void ParamViewChanged() override { Render(); }
    // IUiPoster: any thread; the call is dropped if the dialog is gone.
    void Post(std::function<void()> fn) override;

    void BuildControls();
    void Render();
    void OnCloseWindow(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnBrpText(wxCommandEvent& event);
    void OnListMouseUp(wxMouseEvent& event);

    CSetParamLogic m_logic;
    bool m_rendering = false;

    wxChoice* m_baud = nullptr;
    wxTextCtrl* m_brp = nullptr;
    wxChoice* m_ts1 = nullptr;
    wxChoice* m_ts2 = nullptr;
    wxChoice* m_sjw = nullptr;
    wxChoice* m_mode = nullptr;
    wxListCtrl* m_list = nullptr;
    wxButton* m_detect = nullptr;
    wxButton* m_clear = nullptr;
    wxButton* m_ok = nullptr;
    wxButton* m_cancel = nullptr;
};
