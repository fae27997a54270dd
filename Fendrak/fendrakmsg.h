// The demo's one way to show a message box: OK only, "Fendrak" as caption.
// Tests replace the sink so that no modal box blocks a headless run.
#pragma once

#include <functional>
#include <string_view>

#include <wx/string.h>

using FendrakMessageSink = std::function<int(const wxString& text, const wxString& caption, long style)>;

// Shows `text` (UTF-8) in a box; user-interface thread only.
int FendrakMessageBox(std::string_view utf8Text, long style = wxOK);

// Replaces the box (an empty sink restores the real one).
void SetMessageSink(FendrakMessageSink sink);
