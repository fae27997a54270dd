#include "morvatelview.h"

#include <wx/notebook.h>
#include <wx/sizer.h>

#include "buserrlistview.h"
#include "bustracelistview.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"

using namespace morvatel;

CMorvatelView::CMorvatelView(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    // The pages start with a real size: a list first laid out at the
    // toolkit's default 20 x 20 pixels has no room for its scroll bars, which
    // GTK reports as a critical error at every start.
    const wxSize pageSize(640, 400);
    m_tabs = new wxNotebook(this, ID_TAB_CONTROL);
    m_traceView = new CBUSTraceListView(m_tabs, wxID_ANY, wxDefaultPosition, pageSize);
    m_tabs->AddPage(m_traceView, MvText(text::kTabTrace), true);
    m_errView = new CBUSErrListView(m_tabs, wxID_ANY, wxDefaultPosition, pageSize);
    m_tabs->AddPage(m_errView, MvText(text::kTabErrors), false);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_tabs, 1, wxEXPAND);
    SetSizer(sizer);

    m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CMorvatelView::OnSelchangeTab, this);
}

void CMorvatelView::OnSelchangeTab(wxBookCtrlEvent& event)
{
    event.Skip();
    if (event.GetEventObject() != m_tabs) return;
    FocusSelectedView();
}

void CMorvatelView::FocusSelectedView()
{
    switch (m_tabs->GetSelection()) {
    case 0:
        if (m_traceView->GetListCtrl()) m_traceView->GetListCtrl()->SetFocus();
        break;
    case 1:
        if (m_errView->GetListCtrl()) m_errView->GetListCtrl()->SetFocus();
        break;
    default: break;
    }
}
