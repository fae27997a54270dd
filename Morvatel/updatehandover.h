// An update dialog's hold on the main window's connection during a transfer:
// lent to the engine at the start, given back at the end (closed, 50 ms, and
// reopened silently; after a failed restart of the adapter only closed, with
// the status pane asking the user to reconnect). Both kinds of update dialog
// use it; user-interface thread only.
#pragma once

class CMainFrame;
class CUpdateEngine;
class wxDialog;

// The update dialogs have no cancel button: Escape closes them the way the
// title bar does, so a dialog that refuses its close while a transfer runs
// refuses Escape too.
void CloseOnEscape(wxDialog& dialog);

class CUpdateHandOver {
public:
    explicit CUpdateHandOver(CMainFrame* frame) : m_frame(frame) {}

    // While connected and the engine idle: lends the connection and starts
    // the engine. A start the engine refuses gives the connection back at
    // once. True when the transfer runs.
    bool Start(CUpdateEngine& engine);
    // After the transfer ended (or the dialog goes away during one): the
    // connection back. Nothing when it is not held.
    void GiveBack(bool askReconnect = false);
    bool Holds() const { return m_lent; }

private:
    CMainFrame* m_frame;
    bool m_lent = false;
};
