// The demo's one window: open and close the adapter, choose working mode,
// bit rate and termination, send single frames, watch the live trace.
#pragma once

#include <memory>

#include <wx/dialog.h>

#include "fendrakform.h"
#include "fendraksession.h"

class wxChoice;
class wxButton;
class wxContextMenuEvent;
class wxKeyEvent;
class CBUSTraceListView;
class CCANIDEdit;
class CCANDLCEdit;
class CCANDataEdit;

class CFendrakDlg : public wxDialog, private IFendrakView {
public:
    // Control identifiers.
    enum : int {
        IDC_BAUDRATE = 1001,
        IDC_OPEN = 1002,
        IDC_CLOSE = 1003,
        IDC_WORKMODE = 1004,
        IDC_SETPARAM = 1005,
        IDC_FRAMETYPE = 1006,
        IDC_FRAMEFORMAT = 1007,
        IDC_SEND = 1008,
        IDC_ID = 1009,
        IDC_DLC = 1010,
        IDC_DATA = 1011,
        IDC_CLEAR = 1012,
        IDC_RESISTOR = 1013,
        IDC_TRACE = 1014,
        IDC_SETRES = 1015,
        IDC_TRACE_PLACE = 1016,
        IDM_ABOUTBOX = 0x10,
    };

    // The session talks to `device`, which must outlive the dialog.
    CFendrakDlg(wxWindow* parent, IFendrakDevice& device);
    ~CFendrakDlg() override;

    // False when the trace list could not be created.
    bool IsReady() const { return traceView_ != nullptr; }

    CBUSTraceListView* TraceView() const { return traceView_; }
    CFendrakSession& Session() { return *session_; }

    void LoadConfig();
    void SaveConfig();

    // The controls' values, and back.
    tFendrakForm PullForm() const;
    void PushForm(const tFendrakForm& form);

    // Shows the about box modally.
    void ShowAbout();

private:
    // IFendrakView
    void ShowMessage(std::string_view utf8Text) override;
    void SetDeviceButtons(bool running) override;
    void SelectLengthField() override;

    void CreateControls();
    void OnOpenDevice(wxCommandEvent&);
    void OnCloseDevice(wxCommandEvent&);
    void OnClearList(wxCommandEvent&);
    void OnSetParam(wxCommandEvent&);
    void OnSend(wxCommandEvent&);
    void OnBaudRateSelChange(wxCommandEvent&);
    void OnSetResistor(wxCommandEvent&);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);

    class CTraceSink;
    std::unique_ptr<CTraceSink> sink_;
    std::unique_ptr<CFendrakSession> session_;
    bool shutDown_ = false;

    wxChoice* workMode_ = nullptr;
    wxChoice* baudRate_ = nullptr;
    wxChoice* resistor_ = nullptr;
    wxChoice* frameType_ = nullptr;
    wxChoice* frameFormat_ = nullptr;
    CCANIDEdit* idEdit_ = nullptr;
    CCANDLCEdit* dlcEdit_ = nullptr;
    CCANDataEdit* dataEdit_ = nullptr;
    wxButton* openBtn_ = nullptr;
    wxButton* closeBtn_ = nullptr;
    wxButton* setParamBtn_ = nullptr;
    wxButton* setResBtn_ = nullptr;
    wxButton* sendBtn_ = nullptr;
    CBUSTraceListView* traceView_ = nullptr;
};

// The library's user messages (any thread) shown in a box on the
// user-interface thread.
void InstallLibraryMessageHook();
// The hook itself: hands the text to the user-interface thread and returns.
void FendrakLibraryMessage(const char* utf8Text);

// The application icon.
wxIcon FendrakIcon();
