/*
 * Shows a UTF-8 message through a replaceable sink kept in one function-local static or, when that
 * sink is empty, in a modal box over the top window, and maps the box's button result back to a
 * style flag.
 */
#include "fendrakmsg.h"

#include <string>

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "fendraktexts.h"

namespace {

FendrakMessageSink& Sink()
{
    static FendrakMessageSink sink;
    return sink;
}

}  // namespace

int FendrakMessageBox(std::string_view utf8Text, long style)
{
    const wxString text = wxString::FromUTF8(utf8Text.data(), utf8Text.size());
    const wxString caption = wxString::FromUTF8(fendrak_text::kAppTitle);
    if (Sink())
        return Sink()(text, caption, style);
    wxMessageDialog box(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, text, caption, style);
    if ((style & (wxYES_NO | wxCANCEL)) == 0)
        box.SetOKLabel(wxString::FromUTF8(fendrak_text::kOk));  // the program's own word, whatever the locale
    switch (box.ShowModal()) {
    case wxID_OK:
        return wxOK;
    case wxID_YES:
        return wxYES;
    case wxID_NO:
        return wxNO;
    // Any other result, such as the box being closed, counts as Cancel.
    default:
        return wxCANCEL;
    }
}

void SetMessageSink(FendrakMessageSink sink)
{
    Sink() = std::move(sink);
}
