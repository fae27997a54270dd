// The trace saves of the main frame: Ctrl+S saves the trace list into a
// text, CSV or workbook file on a thread of its own; Ctrl+Shift+S starts and
// stops recording every new trace row into a file. The work is done by
// CFullSave and CRealTimeSaver (no wx); this file asks for the target,
// shows their messages (posted from their threads, never waited for), keeps
// the status pane and the commands' states, and waits for them when the
// window goes away.
#include <wx/app.h>
#include <wx/filedlg.h>

#include <deque>
#include <filesystem>
#include <mutex>

#include "bustracelistview.h"
#include "filechooser.h"
#include "mainfrm.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"
#include "realtimesave.h"
#include "tracefileio.h"
#include "tracesave.h"

using namespace morvatel;

struct CMainFrame::SaveSide final : ITraceSource {
    explicit SaveSide(CMainFrame& f)
        : frame(f),
          full(*this, [this](const std::string& m) { PostMessageBox(m); },
               [this] { PostFrameNotify(&frame, 1); }),
          realTime([this](const std::string& m) { PostMessageBox(m); },
                   [this] { frame.CallAfter([f = &frame] { f->RefreshCommandUI(); }); })
    {
    }

    // ---- ITraceSource (the full-save thread) ----
    int GetCount() const override
    {
        const CBUSTraceListView* view = frame.m_traceView;
        return view ? view->GetCount() : 0;
    }
    int GetItem(int index, CBUSTraceItem& out) const override
    {
        const CBUSTraceListView* view = frame.m_traceView;
        return view ? view->GetItem(index, out) : -1;
    }

    // Save threads: the text waits here and the user-interface thread shows
    // it, owned by the frame, at its next turn or, when the window closes,
    // before the window goes (ShowPendingMessages). A posted call dies with
    // the frame.
    void PostMessageBox(const std::string& text)
    {
        {
            std::lock_guard<std::mutex> hold(messagesLock);
            messages.push_back(text);
        }
        frame.CallAfter([this] { ShowPendingMessages(); });
    }

    // User-interface thread: every box posted so far, in order.
    void ShowPendingMessages()
    {
        for (;;) {
            std::string text;
            {
                std::lock_guard<std::mutex> hold(messagesLock);
                if (messages.empty()) return;
                text = std::move(messages.front());
                messages.pop_front();
            }
            morvatel::ShowMessage(MvText(text.c_str()), wxOK, &frame);
        }
    }

    std::mutex messagesLock;
    std::deque<std::string> messages;
    CMainFrame& frame;
    CFullSave full;
    CRealTimeSaver realTime;
};

void CMainFrame::SaveSideDeleter::operator()(SaveSide* p) const { delete p; }

void CMainFrame::CreateSaves()
{
    m_saves.reset(new SaveSide(*this));
    m_commands.isFullSaving = [this] { return IsFullSaveRunning(); };
    m_commands.isRecording = [this] { return IsRealTimeSaveRunning(); };
}

void CMainFrame::QueueForRealTimeSave(const CBUSTraceItem& row)
{
    if (SaveSide* s = m_saves.get()) s->realTime.Queue(row);
}

bool CMainFrame::IsFullSaveRunning() const { return m_saves && m_saves->full.IsRunning(); }
bool CMainFrame::IsRealTimeSaveActive() const { return m_saves && m_saves->realTime.IsActive(); }
bool CMainFrame::IsRealTimeSaveRunning() const { return m_saves && m_saves->realTime.IsRunning(); }

namespace {

// The save-as question of both commands; false when the user cancelled.
bool AskSaveTarget(wxWindow* parent, tracefile::Target& target)
{
    FileChooserRequest request;
    request.parent = parent;
    request.save = true;
    request.title = MvText(text::kSaveAsTitle);
    request.wildcard = MvText(text::kSaveFilter);
    int filterIndex = 0;
    request.chosenFilter = &filterIndex;
    const wxString path = ChooseFile(request);
    if (path.empty()) return false;
    static constexpr tracefile::Format kFilterFormats[] = {tracefile::Format::Csv, tracefile::Format::Text,
                                                           tracefile::Format::Workbook};
    const int index = filterIndex >= 0 && filterIndex < 3 ? filterIndex : 0;
    const std::string chosen = path.utf8_string();
    target = tracefile::ResolveTarget(chosen, kFilterFormats[index]);
    // The dialog asked about the name as typed; an extension added here names
    // another file, which may exist too.
    std::error_code ec;
    if (target.path != chosen && std::filesystem::exists(target.path, ec)) {
        const wxString question = wxString::Format(MvText(text::kReplaceExisting), wxString::FromUTF8(target.path));
        if (morvatel::ShowMessage(question, wxYES_NO | wxICON_QUESTION, parent) != wxYES) return false;
    }
    if (target.format != tracefile::Format::Text && tracefile::IsOpenInSpreadsheet(target.path)) {
        morvatel::ShowMessage(MvText(text::kCloseSpreadsheetFirst), wxOK, parent);
        return false;
    }
    return true;
}

}  // namespace

void CMainFrame::OnSaveTrace()
{
    // One full save at a time (the command is disabled while one runs).
    if (!m_saves || m_saves->full.IsRunning()) return;
    tracefile::Target target;
    if (!AskSaveTarget(this, target)) return;
    if (m_saves->full.Start(target)) SetMessagePaneText(MvText(text::kPaneSaving));
    RefreshCommandUI();
}

void CMainFrame::OnRealTimeSave()
{
    if (!m_saves) return;
    CRealTimeSaver& saver = m_saves->realTime;
    if (saver.IsActive()) {
        saver.Stop();  // the thread finishes the file alone
        RefreshCommandUI();
        return;
    }
    // A recording still winding down: no new one until it has ended.
    if (saver.IsRunning()) return;
    tracefile::Target target;
    if (!AskSaveTarget(this, target)) return;
    saver.Start(target);
    RefreshCommandUI();
}

void CMainFrame::TellStoreFailures(const tStoreFailures& failed)
{
    if (failed.empty()) return;
    const std::string text = StoreFailureText(failed);
    // Shown with the saves' last messages, before the window goes.
    if (m_saves)
        m_saves->PostMessageBox(text);
    else
        morvatel::ShowMessage(MvText(text.c_str()), wxOK, this);
}

void CMainFrame::ShutDownSaves(bool dispatch)
{
    if (!m_saves) return;
    // While waiting, the save threads' message boxes (owned by this window)
    // need the window's events handled.
    auto waitUntil = [dispatch](const std::function<bool(int)>& waitFor) {
        while (!waitFor(20))
            if (dispatch && wxTheApp) wxTheApp->Yield(true);
    };
    CRealTimeSaver& realTime = m_saves->realTime;
    realTime.Stop();
    waitUntil([&](int ms) { return realTime.WaitFor(ms); });
    realTime.Join();

    CFullSave& full = m_saves->full;
    if (full.IsRunning()) {
        if (dispatch) morvatel::ShowMessage(MvText(text::kSavingInBackground), wxOK, this);
        waitUntil([&](int ms) { return full.WaitFor(ms); });
    }
    full.Join();
    // A failure the saves reported on their way out (the real-time save's
    // last write) is shown now, while the window is still up to own it.
    if (dispatch) m_saves->ShowPendingMessages();
}
