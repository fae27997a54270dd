/*
 * Every message box of the program goes through ShowMessage, which a test sink can replace.
 * Library messages may come from any thread: they are copied and posted to the user-interface
 * thread before being shown.
 */
#include "morvatelmsg.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <string>

#include "morvateltexts.h"

namespace morvatel {

namespace {

MessageSink& Sink()
{
    static MessageSink sink;
    return sink;
}

}  // namespace

void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }

void ShowLibraryMessage(const char* utf8)
{
    if (!utf8 || !wxTheApp) return;
    std::string text(utf8);  // the library's buffer lives only during the call
    wxTheApp->CallAfter([text] { ShowMessage(wxString::FromUTF8(text)); });
}

int ShowMessage(const wxString& text, long style, wxWindow* parent, const wxString& caption)
{
    const wxString title = caption.empty() ? MvText(text::kAppTitle) : caption;
    if (Sink()) return Sink()(text, title, style);
    wxMessageDialog box(parent, text, title, style);
    if (!(style & wxYES_NO))
        box.SetOKLabel(MvText(text::kOk));  // the program's own word, whatever the locale
    const int answer = box.ShowModal();
    // The dialog's button id is turned into the matching style flag, so callers compare with wxOK
    // or wxYES as passed in the style. Other ids pass through unchanged.
    switch (answer) {
    case wxID_OK: return wxOK;
    case wxID_YES: return wxYES;
    case wxID_NO: return wxNO;
    case wxID_CANCEL: return wxCANCEL;
    default: return answer;
    }
}

}  // namespace morvatel
