// Binds a character filter (charfilter.h) to a wxTextCtrl.
//
// The filter sits on wxEVT_CHAR: a typed character the filter refuses is
// dropped silently (no bell, no message); everything else goes on to the
// native control. Keys that edit or move rather than type - arrows,
// Home/End, Page Up/Down, Insert, Delete, Tab, Enter, Escape and Ctrl
// shortcuts such as Ctrl+A/C/V/X/Z - always pass, as does pasted text.
//
// A refused key does nothing at all, also with text selected: GTK replaces
// the selection before wx hands the typed character over, so the key is
// refused already when it is pressed (TypedKeyGuard below).
#pragma once

#include <wx/event.h>
#include <wx/textctrl.h>

#include <functional>

#include "charfilter.h"

// Installs the filter on `ctrl` for its lifetime.
void BindCharFilter(wxTextCtrl* ctrl, CharFilterKind kind);

// The decision the binding makes for one wxEVT_CHAR event, given the
// control's selection start: true = let the key through.
bool CharFilterPassesKey(const wxKeyEvent& event, CharFilterKind kind, long selectionStart);

// The character a key press types, read from the key symbol of a
// wxEVT_KEY_DOWN (the layout's shift level applied, before any input method
// or compose sequence): 0 when the key types nothing (arrows, function and
// modifier keys, dead keys, Backspace, Tab, Enter, Escape, Delete) or is
// held with Ctrl or Alt (GTK types nothing then). A key of a non-Latin
// layout gives U+FFFD.
char32_t TypedKeyChar(const wxKeyEvent& keyDown);

// Whether a typed character is taken, given the selection [from, to).
using TypedCharAccepts = std::function<bool(char32_t ch, long from, long to)>;

// Drops, at wxEVT_KEY_DOWN, a key whose character `accepts` refuses, so the
// native control never sees it and the text and the selection stay as they
// are. Every other key goes on.
void BindTypedKeyGuard(wxTextCtrl* ctrl, TypedCharAccepts accepts);
