// Message boxes and texts of the main program's windows.
//
// Every box of the program goes through ShowMessage: OK only unless a style
// says otherwise, the program's title "Velquist" as caption unless one is
// given. Tests point the sink at a recorder so that no modal box blocks a
// headless run. User-interface thread only; other threads post a call.
#pragma once

#include <wx/string.h>
#include <wx/defs.h>

#include <functional>

class wxWindow;

namespace morvatel {

// A UTF-8 text of the program's table as a wxString.
inline wxString MvText(const char* utf8) { return wxString::FromUTF8(utf8); }

using MessageSink = std::function<int(const wxString& text, const wxString& caption, long style)>;

// Replaces the real boxes (an empty sink restores them).
void SetMessageSink(MessageSink sink);

// Shows a box and returns its answer (wxOK for an OK box).
int ShowMessage(const wxString& text, long style = wxOK, wxWindow* parent = nullptr,
                const wxString& caption = wxString());

// The device library's message hook: may be called from any thread; the
// text (UTF-8) is copied and shown in a box on the user-interface thread.
void ShowLibraryMessage(const char* utf8);

}  // namespace morvatel
