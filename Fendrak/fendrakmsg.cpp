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
    return wxMessageBox(text, caption, style, wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
}

void SetMessageSink(FendrakMessageSink sink)
{
    Sink() = std::move(sink);
}
