// The about box: product name, version label (control 1079, "版本 1.01.0"),
// publisher lines and an OK button "确定".
#pragma once

#include <wx/dialog.h>

class wxStaticText;

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);

    wxStaticText* GetVersionLabel() const { return m_version; }

private:
    wxStaticText* m_version = nullptr;
};
