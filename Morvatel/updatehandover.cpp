/*
 * Lends the main window's connection to an update engine, hands it back afterwards, and sends
 * Escape to a dialog's own close.
 */
#include "updatehandover.h"

#include <wx/dialog.h>
#include <wx/utils.h>

#include "mainfrm.h"
#include "updateengine.h"

bool CUpdateHandOver::Start(CUpdateEngine& engine)
{
    if (!m_frame || !m_frame->IsConnected() || engine.IsBusy())
        return false;
    // The threads stop before the start block, so that no poll of theirs
    // meets the update.
    if (!m_frame->LendDevice())
        return false;
    m_lent = true;
    // A refused start has to undo the loan, or the frame would keep its threads stopped while
    // Holds() stays true.
    if (!engine.StartUpdate()) {
        m_lent = false;
        m_frame->TakeDeviceBack();
        return false;
    }
    return true;
}

void CUpdateHandOver::GiveBack(bool askReconnect)
{
    if (!m_lent || !m_frame)
        return;
    // The flag is cleared first, so a second call does nothing, such as the destructor's call
    // after an end already handled.
    m_lent = false;
    if (askReconnect) {
        m_frame->CloseDeviceSessionAskReconnect();
    } else {
        m_frame->CloseDeviceSession();
        wxMilliSleep(50);
        m_frame->ReconnectDevice();
    }
}

void CloseOnEscape(wxDialog& dialog)
{
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& e) {
        // Only a bare Escape closes the dialog; every other key, and Escape with modifiers, goes
        // on through Skip.
        if (e.GetKeyCode() == WXK_ESCAPE && !e.HasAnyModifiers())
            dialog.Close();
        else
            e.Skip();
    });
}
