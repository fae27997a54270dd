// The one way the programs ask the user for a file. Tests replace the
// chooser with a sink, so no modal file dialog ever blocks a headless run.
#pragma once

#include <wx/string.h>

#include <functional>

class wxWindow;

struct FileChooserRequest {
    bool save = false;     // a save box (overwrite asked) or an open box (the file must exist)
    wxString wildcard;     // "描述|*.ext"
    wxString defaultExt;   // without the dot; appended to a saved name that has no extension
    wxWindow* parent = nullptr;
    wxString title;               // empty: the toolkit's own title
    int* chosenFilter = nullptr;  // when set, receives the filter selected on confirming
};

// Returns the chosen path, empty when the user cancelled.
using FileChooserSink = std::function<wxString(const FileChooserRequest&)>;

// Replaces the real file dialogs (an empty sink restores them).
void SetFileChooserSink(FileChooserSink sink);

wxString ChooseFile(const FileChooserRequest& request);

// A saved name with `ext` appended when its file part has no extension.
wxString WithDefaultExtension(const wxString& path, const wxString& ext);
