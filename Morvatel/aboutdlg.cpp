/*
 * Builds the about box: an information icon beside a column of text lines, with an OK button
 * below. The sizer fits the dialog to this content, and it is centred on the parent.
 */
#include "aboutdlg.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "apppaths.h"
#include "morvatelids.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"

using namespace morvatel;

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, MvText(text::kAboutCaption), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)), 0,
             wxALL, 10);

    auto* lines = new wxBoxSizer(wxVERTICAL);
    lines->Add(new wxStaticText(this, wxID_ANY, MvText(text::kAboutProduct)), 0, wxBOTTOM, 4);
    m_version = new wxStaticText(this, ID_ABOUT_VERSION, MvText(text::kAboutVersionInitial));
    // The label is created with a first text and relabelled at once from kAppVersion through
    // VersionText. GetVersionLabel hands out this control.
    m_version->SetLabel(wxString::FromUTF8(VersionText(kAppVersion)));
    lines->Add(m_version, 0, wxBOTTOM, 8);
    for (const char* line : {text::kAboutPublisher1, text::kAboutPublisher2, text::kAboutPublisher3,
                             text::kAboutPublisher4})
        lines->Add(new wxStaticText(this, wxID_ANY, MvText(line)), 0, wxBOTTOM, 2);
    top->Add(lines, 1, wxALL, 10);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 1, wxEXPAND);
    // With wxID_OK the button ends a modal run of the dialog through wx's default handling,
    // without a handler of its own.
    auto* ok = new wxButton(this, wxID_OK, MvText(text::kAboutOk));
    ok->SetDefault();
    all->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(all);
    CentreOnParent();
}
