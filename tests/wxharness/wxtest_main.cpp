// main() of every wx GUI test: see wxtest.h.
#include "wxtest.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

// After the toolkit's headers: Xlib's macros (None, Status, ...) would clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Does nothing at start-up, so that wx leaves the command line to gtest.
class HarnessApp : public wxApp {
public:
    bool OnInit() override { return true; }  // no command-line parsing: gtest owns argv
};

// Made on first use by HostFrame, and destroyed by main after all tests have run.
wxFrame* g_hostFrame = nullptr;

// Adds a nonfatal failure at the assert's file and line, so the test goes on and reports the
// function, condition and message.
void AssertToFailure(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assert failed in " << func.utf8_str().data() << ": " << cond.utf8_str().data()
        << (msg.empty() ? "" : " - ") << msg.utf8_str().data();
}

// Maps the wxOK/wxYES/... answer of a box to the id that ShowModal returns.
int AnswerToId(int answer)
{
    // Any answer not listed, wxOK included, becomes wxID_OK.
    switch (answer) {
    case wxYES:
        return wxID_YES;
    case wxNO:
        return wxID_NO;
    case wxCANCEL:
        return wxID_CANCEL;
    default:
        return wxID_OK;
    }
}

// Catches message boxes that are shown modally despite the program's helper.
class MessageBoxHook : public wxModalDialogHook {
protected:
    // Returning wxID_NONE lets the dialog run as usual. Any other value is what ShowModal returns
    // without showing the box. The extended message is added after a newline, so the recorded text
    // holds both.
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        if (!box)
            return wxID_NONE;  // other modal dialogs run normally
        wxString text = box->GetMessage();
        if (!box->GetExtendedMessage().empty())
            text << "\n" << box->GetExtendedMessage();
        const int answer = wxtest::MessageRecorder::Instance().Record(text, box->GetTitle(),
                                                                       box->GetMessageDialogStyle());
        return AnswerToId(answer);
    }
    void Exit(wxDialog*) override {}
};

// Clears the recorder at the start of every test, so no test sees boxes or answers left from
// another.
class ResetRecorderListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { wxtest::MessageRecorder::Instance().Clear(); }
};

}  // namespace

// Registers HarnessApp as the application class without defining main, so the main below is the
// entry point.
wxIMPLEMENT_APP_NO_MAIN(HarnessApp);

namespace wxtest {

// The condition is checked once before any loop, so an already true condition returns at once.
// Otherwise a local event loop is made active and a timer checks about every 5 ms.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    bool result = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Re-armed after each check rather than periodic: a check that takes
    // longer than the period (reading the screen under a sanitizer, say) would
    // otherwise keep a timer always due, and the toolkit runs due timers ahead
    // of painting and idle processing, so the window would never change.
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        result = done();
        // The deadline is checked after done(), so the condition gets a last check at the
        // deadline. A 50 ms timeout gives about ten checks.
        if (result || std::chrono::steady_clock::now() >= deadline)
            loop.Exit();
        else
            poll.StartOnce(5);
    });
    poll.StartOnce(5);
    loop.Run();
    return result;
}

void PumpFor(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is the clock itself. The extra 1000 ms keeps the deadline from stopping the
    // loop before the wanted time has passed.
    PumpUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, ms + 1000);
    PumpPending();
}

void PumpPending()
{
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    // Three rounds, because handling one batch, such as deleting a window, can post more events.
    // Each round dispatches what is pending, runs pending handlers, yields, then runs idle
    // processing.
    for (int i = 0; i < 3; ++i) {
        while (loop.Pending())
            loop.Dispatch();
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        loop.YieldFor(wxEVT_CATEGORY_ALL);
        // Idle processing also deletes destroyed top-level windows.
        if (wxTheApp)
            wxTheApp->ProcessIdle();
    }
}

wxFrame* HostFrame()
{
    // Created at the screen origin at 900 by 600 and pumped for 50 ms, so it is shown before first
    // use.
    if (!g_hostFrame) {
        g_hostFrame = new wxFrame(nullptr, wxID_ANY, "wx test host", wxPoint(0, 0), wxSize(900, 600));
        g_hostFrame->Show();
        PumpFor(50);
    }
    return g_hostFrame;
}

namespace {

// Position of the lowest set bit of an X colour mask, and its width.
void MaskShape(unsigned long mask, int& shift, int& bits)
{
    // For example, mask 0x00FF0000 gives shift 16 and 8 bits, and 0xF800 gives shift 11 and 5
    // bits. A zero mask gives 0 and 0.
    shift = 0;
    bits = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

unsigned char Channel(unsigned long pixel, int shift, int bits)
{
    if (bits == 0)
        return 0;
    const unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
    // Scales a channel to 8 bits: 8 or more bits keep the top eight, and fewer are stretched by
    // 255 over their maximum. For example, 5-bit value 31 gives 255, and 16 gives 16*255/31 = 131.
    return static_cast<unsigned char>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1ul << bits) - 1));
}

}  // namespace

wxImage ReadScreen(wxWindow* win)
{
    // No window, or no X display, gives an invalid image.
    Display* dpy = win ? wxGetX11Display() : nullptr;
    if (!dpy)
        return wxImage();
    // Everything this process drew so far is on the server once it answers.
    XSync(dpy, False);
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes rootAttr;
    if (!XGetWindowAttributes(dpy, root, &rootAttr))
        return wxImage();
    // Clipped to the root window, so only the part of the window that is on the screen is read.
    const wxRect rect = win->GetScreenRect().Intersect(wxRect(0, 0, rootAttr.width, rootAttr.height));
    if (rect.width <= 0 || rect.height <= 0)
        return wxImage();
    XImage* xi = XGetImage(dpy, root, rect.x, rect.y, static_cast<unsigned>(rect.width),
                           static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
    if (!xi)
        return wxImage();
    int rs, rb, gs, gb, bs, bb;
    MaskShape(xi->red_mask, rs, rb);
    MaskShape(xi->green_mask, gs, gb);
    MaskShape(xi->blue_mask, bs, bb);
    wxImage img(rect.width, rect.height, false);
    unsigned char* out = img.GetData();
    // In the fast path each channel's byte sits at its shift divided by 8. For example, red mask
    // 0xFF0000 has shift 16, so red is byte 2 of each pixel.
    const bool plain32 = xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst && rb == 8 && gb == 8 && bb == 8;
    for (int y = 0; y < rect.height; ++y) {
        const auto* line = reinterpret_cast<const unsigned char*>(xi->data) + y * xi->bytes_per_line;
        for (int x = 0; x < rect.width; ++x) {
            if (plain32) {
                // The common case, read directly: 8 bits a channel, little-endian words.
                const unsigned char* p = line + 4 * x;
                *out++ = p[rs / 8];
                *out++ = p[gs / 8];
                *out++ = p[bs / 8];
                continue;
            }
            // Other layouts are read pixel by pixel and scaled with Channel.
            const unsigned long p = XGetPixel(xi, x, y);
            *out++ = Channel(p, rs, rb);
            *out++ = Channel(p, gs, gb);
            *out++ = Channel(p, bs, bb);
        }
    }
    XDestroyImage(xi);
    return img;
}

bool SaveWindowPng(wxWindow* win, const std::string& path)
{
    if (!win)
        return false;
    // Repaints, then pumps for 100 ms, so the painting is on the server before the screen is read.
    win->Refresh();
    win->Update();
    PumpFor(100);
    const wxImage shot = ReadScreen(win);
    if (!shot.IsOk())
        return false;
    // Adds a PNG handler only when none is registered, so SaveFile can write PNG.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    return shot.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

MessageRecorder& MessageRecorder::Instance()
{
    // A function-local static: there is one recorder for the whole process, made on first use.
    static MessageRecorder recorder;
    return recorder;
}

MessageRecorder::SinkFn MessageRecorder::Sink()
{
    // Captures this, which stays valid because the recorder lives until the process ends.
    return [this](const wxString& text, const wxString& caption, long style) {
        return Record(text, caption, style);
    };
}

int MessageRecorder::Record(const wxString& text, const wxString& caption, long style)
{
    std::lock_guard<std::mutex> guard(lock_);
    RecordedMessage m;
    m.text = text.utf8_string();
    m.caption = caption.utf8_string();
    m.style = style;
    messages_.push_back(m);
    std::fprintf(stderr, "[message box] %s: %s\n", m.caption.c_str(), m.text.c_str());
    // A box without yes/no or cancel answers wxOK and leaves the queue as it is. With the queue
    // empty, a yes/no box gets wxNO and any other gets wxCANCEL.
    if (!(style & (wxYES_NO | wxCANCEL)))
        return wxOK;
    if (answers_.empty())
        return (style & wxYES_NO) ? wxNO : wxCANCEL;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void MessageRecorder::QueueAnswer(int answer)
{
    std::lock_guard<std::mutex> guard(lock_);
    answers_.push_back(answer);
}

std::vector<RecordedMessage> MessageRecorder::Messages() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy made under the lock, so the caller reads a snapshot while other threads keep
    // recording.
    return messages_;
}

std::size_t MessageRecorder::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return messages_.size();
}

RecordedMessage MessageRecorder::Last() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return messages_.empty() ? RecordedMessage{} : messages_.back();
}

std::vector<std::string> MessageRecorder::Texts() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> texts;
    for (const auto& m : messages_)
        texts.push_back(m.text);
    return texts;
}

void MessageRecorder::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    messages_.clear();
    answers_.clear();
}

}  // namespace wxtest

int main(int argc, char** argv)
{
    // Runs first, so gtest takes its own flags out of argv before anything else reads it.
    testing::InitGoogleTest(&argc, argv);

    // wx must not see gtest's flags (they are removed above) and must not
    // parse the rest either: pass only the program name.
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "wx could not start (is an X display available? run under xvfb-run -a)\n");
        return 1;
    }
    // CallOnInit runs HarnessApp::OnInit. If it fails, wx is cleaned up and the run ends with
    // status 1.
    if (!wxTheApp || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "wx application failed to initialise\n");
        wxEntryCleanup();
        return 1;
    }
    // Installed before any test runs. The log target that was active before is deleted once it is
    // replaced.
    wxSetAssertHandler(AssertToFailure);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::SetLogLevel(wxLOG_Info);
    wxImage::AddHandler(new wxPNGHandler);

    // The hook lives on main's stack for the whole run and is unregistered before wx shuts down.
    MessageBoxHook hook;
    hook.Register();
    // gtest takes ownership of the appended listener.
    testing::UnitTest::GetInstance()->listeners().Append(new ResetRecorderListener);

    const int result = RUN_ALL_TESTS();

    hook.Unregister();
    // The host frame is destroyed and pumped, so it is gone before OnExit and the wx cleanup.
    if (g_hostFrame) {
        g_hostFrame->Destroy();
        g_hostFrame = nullptr;
        wxtest::PumpPending();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
