// The main window's client: a tab control (id 100) with the trace list in
// tab 0 "数据跟踪" and the bus error list in tab 1 "错误信息". Changing the
// tab puts the keyboard focus into the list of the new tab.
#pragma once

#include <wx/panel.h>

class wxNotebook;
class wxBookCtrlEvent;
class CBUSTraceListView;
class CBUSErrListView;

class CMorvatelView : public wxPanel {
public:
    explicit CMorvatelView(wxWindow* parent);

    wxNotebook* GetTabControl() const { return m_tabs; }
    CBUSTraceListView* GetTraceView() const { return m_traceView; }
    CBUSErrListView* GetErrView() const { return m_errView; }

    // The list of the selected tab gets the focus.
    void FocusSelectedView();

private:
    void OnSelchangeTab(wxBookCtrlEvent& event);

    wxNotebook* m_tabs = nullptr;
    CBUSTraceListView* m_traceView = nullptr;
    CBUSErrListView* m_errView = nullptr;
};
