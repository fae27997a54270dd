// Ends the modal dialogs and message boxes open in the program, the top-most
// first, each the way its close box would, and then runs one last step (the
// main window's close). A dialog that refuses to close (an update dialog
// while its transfer runs) is asked again after each round of events, so the
// last step follows as soon as it lets go.
//
// It is a modal-dialog hook: it sees every dialog shown modally, and must be
// the last hook registered (a later one that keeps a dialog from showing
// would leave it counted). User-interface thread only.
#pragma once

#include <wx/event.h>
#include <wx/modalhook.h>

#include <functional>
#include <vector>

class wxIdleEvent;

class CModalCloser : public wxModalDialogHook {
public:
    // `lastStep` runs from the event loop once no modal dialog is open any
    // more, after the code that showed the last one has gone on.
    explicit CModalCloser(std::function<void()> lastStep);
    ~CModalCloser() override;
    CModalCloser(const CModalCloser&) = delete;
    CModalCloser& operator=(const CModalCloser&) = delete;

    // Starts ending the open dialogs; with none open the last step follows
    // at once (from the event loop).
    void Request();
    bool Pending() const { return m_pending; }
    bool AnyOpen() const { return !m_open.empty(); }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    void Step();
    void AskTopToClose();
    void OnIdle(wxIdleEvent& event);
    void Watch(bool on);

    std::function<void()> m_lastStep;
    std::vector<wxDialog*> m_open;  // in the order shown
    bool m_pending = false;
    bool m_watching = false;
    wxEvtHandler m_later;  // its queued calls go with the object
};
