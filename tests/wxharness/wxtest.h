// Test harness for wx GUI tests.
//
// Link a GoogleTest executable against `wxtest_harness` and write no main():
// the harness provides one that
//   - starts wx once for the whole process (an X display is needed: run the
//     binary under `xvfb-run -a`); when wx cannot start it prints why and exits
//     with status 1, so a missing display never passes as green;
//   - turns every wx assert (also from other threads) into a test failure;
//   - sends wx log output to stderr;
//   - routes message boxes to wxtest::MessageRecorder, so no modal box ever
//     blocks a headless run;
//   - runs the tests, then shuts wx down.
//
// CMake for a GUI test (GUI tests are registered with add_test, not discovered,
// because listing them would need a display as well):
//
//   add_executable(foo_gui_test foo_gui_test.cpp)
//   target_link_libraries(foo_gui_test PRIVATE wxtest_harness <code under test>)
//   add_test(NAME foo_gui_test COMMAND foo_gui_test)
//   if(CAT_SANITIZE)   # wx and GTK keep memory until exit
//     set_tests_properties(foo_gui_test PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
//   endif()
//
// Events are only processed while a test pumps them: use PumpFor / PumpUntil
// after an action that posts events, starts timers or uses CallAfter.
#pragma once

#include <wx/string.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class wxFrame;
class wxImage;
class wxWindow;

namespace wxtest {

// How long a test waits for something that must come (60 s).
inline constexpr int kPatientMs = 60000;

// Runs the wx event loop for `ms` milliseconds (timers, CallAfter, idle,
// painting all happen).
void PumpFor(int ms);

// Runs the event loop until `done()` returns true or `timeoutMs` passed;
// returns the last value of done(). done() is checked about every 5 ms.
// The default deadline is only reached when the condition never comes: tests
// run under the sanitizers on busy machines, many times slower than alone.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kPatientMs);

// Handles what is pending now (no waiting), including idle processing, so
// that windows destroyed with Destroy() are gone afterwards.
void PumpPending();

// A shown top-level frame that tests may use as parent. It is created on first
// use and lives until the process ends; destroy your own children of it at
// the end of each test.
wxFrame* HostFrame();

// What the X server shows now in the screen area of `win` (with its
// children and whatever covers it), as the user sees it: nothing is
// repainted first. An invalid image when it cannot be read. A test reading
// the screen must not share the display with other tests' windows: give it
// the CTest property RUN_SERIAL.
wxImage ReadScreen(wxWindow* win);

// Repaints `win`, lets the paint reach the screen and writes the screen area
// of `win` to a PNG file. Returns false when the capture or the file failed.
bool SaveWindowPng(wxWindow* win, const std::string& path);

// One message box that a program asked for.
struct RecordedMessage {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    long style = 0;       // wxOK, wxYES_NO, wxICON_* ... as passed
};

// Records message boxes instead of showing them.
//
// Each program sends its message boxes through one helper of its own (e.g.
// `int ShowMessage(const wxString& text, long style)` with the program's title
// as caption). That helper has a replaceable sink; in a GUI test point it at
// the recorder before the code under test runs:
//
//     SetMessageSink(wxtest::MessageRecorder::Instance().Sink());
//
// where the program's sink type is, or converts from,
//     std::function<int(const wxString& text, const wxString& caption, long style)>
// The sink returns the answer the box would have given: wxOK for an OK box,
// otherwise the next answer queued with QueueAnswer (wxYES/wxNO/wxCANCEL),
// wxNO when none is queued for a yes/no box.
//
// As a safety net the harness also catches every wxMessageBox/wxMessageDialog
// that is shown modally anyway (through wxModalDialogHook) and records it the
// same way. Other modal dialogs are not intercepted.
class MessageRecorder {
public:
    using SinkFn = std::function<int(const wxString& text, const wxString& caption, long style)>;

    static MessageRecorder& Instance();

    // The function to hand to a program's message-box helper.
    SinkFn Sink();

    // Records one box and returns its answer (see above). Thread-safe.
    int Record(const wxString& text, const wxString& caption, long style);

    // Answer for the next yes/no (or other non-OK) box.
    void QueueAnswer(int answer);

    std::vector<RecordedMessage> Messages() const;
    std::size_t Count() const;
    // The last recorded box; an empty record when there is none.
    RecordedMessage Last() const;
    // Texts only, in order.
    std::vector<std::string> Texts() const;
    // Forgets recorded boxes and queued answers. The harness calls it before
    // every test.
    void Clear();

private:
    MessageRecorder() = default;
    mutable std::mutex lock_;
    std::vector<RecordedMessage> messages_;
    std::deque<int> answers_;
};

}  // namespace wxtest
