/*
 * Asks the user for a file to open or save and returns the chosen path, or an empty string on
 * cancel. A replaceable sink function can answer the request instead of the dialog. For saves with
 * a default extension, a name without an extension gets one appended, and the real dialog asks
 * again before replacing a file under the extended name.
 */
#include "filechooser.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

namespace {

FileChooserSink& Sink()
{
    // Empty until SetFileChooserSink is called; while it is empty, ChooseFile shows the real
    // dialog.
    static FileChooserSink sink;
    return sink;
}

wxString RealChooser(const FileChooserRequest& r)
{
    const long style = r.save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxFileDialog dlg(r.parent, r.title.empty() ? wxString(wxFileSelectorPromptStr) : r.title, wxEmptyString,
                     wxEmptyString, r.wildcard, style);
    if (dlg.ShowModal() != wxID_OK)
        return wxString();
    if (r.chosenFilter)
        *r.chosenFilter = dlg.GetFilterIndex();
    wxString path = dlg.GetPath();
    if (r.save && !r.defaultExt.empty()) {
        const wxString full = WithDefaultExtension(path, r.defaultExt);
        // The box asked about the name as typed; the name with the extension
        // added is asked about here.
        if (full != path && wxFileName::FileExists(full)) {
            const wxString question =
                wxString::Format(wxString::FromUTF8("%s 已存在。\n要替换它吗？"), wxFileName(full).GetFullName());
            if (wxMessageBox(question, wxString::FromUTF8("确认另存为"), wxYES_NO | wxICON_WARNING, r.parent) != wxYES)
                return wxString();
        }
        path = full;
    }
    return path;
}

}  // namespace

void SetFileChooserSink(FileChooserSink sink) { Sink() = std::move(sink); }

wxString ChooseFile(const FileChooserRequest& request)
{
    wxString path = Sink() ? Sink()(request) : RealChooser(request);
    // The extension is applied again here so that a sink's answer also gets it, e.g. "log" with
    // "csv" becomes "log.csv"; a path that already has an extension stays as it is.
    if (!path.empty() && request.save && !request.defaultExt.empty())
        path = WithDefaultExtension(path, request.defaultExt);
    return path;
}

wxString WithDefaultExtension(const wxString& path, const wxString& ext)
{
    const wxFileName name(path);
    return name.HasExt() ? path : path + "." + ext;
}
