// Binds a character filter (charfilter.h) to a wxTextCtrl.
//
// The filter sits on wxEVT_CHAR: a typed character the filter refuses is
// dropped silently (no bell, no message); everything else goes on to the
// native control. Keys that edit or move rather than type - arrows,
// Home/End, Page Up/Down, Insert, Delete, Tab, Enter, Escape and Ctrl
// shortcuts such as Ctrl+A/C/V/X/Z - always pass, as does pasted text.
#pragma once

#include <wx/event.h>
#include <wx/textctrl.h>

#include "charfilter.h"

// Installs the filter on `ctrl` for its lifetime.
void BindCharFilter(wxTextCtrl* ctrl, CharFilterKind kind);

// The decision the binding makes for one wxEVT_CHAR event, given the
// control's selection start: true = let the key through.
bool CharFilterPassesKey(const wxKeyEvent& event, CharFilterKind kind, long selectionStart);
