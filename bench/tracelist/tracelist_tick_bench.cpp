// User-interface cost of the trace list's refresh tick, the repaint it causes
// included: a list of nearly 60,000 rows in a 1000 x 700 window, with rows
// arriving as on a busy bus (1,042 a tick: 20,833 frames/s), as on a quiet
// one (1 a tick) and not at all. Each tick is followed by 50 ms of the event
// loop (the tick period), in which the toolkit paints what the tick changed
// and goes idle; the cost is the CPU time of the user-interface thread over
// the tick and those 50 ms (the X server's own work is not in it).
// Needs an X display (run under xvfb-run -a). Prints median, p99 and maximum
// per tick, the paints of the list per tick, and what that makes of one core
// at 20 ticks a second.
#include "bustracelistview.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs the event loop for `ms` (timers, paints, idle time).
void PumpFor(int ms)
{
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        loop.DispatchTimeout(5);
}

void Report(const char* what, std::vector<double> ms, double paintsPerTick)
{
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[ms.size() * 99 / 100];
    std::printf("%-34s median %6.2f ms  p99 %6.2f ms  max %6.2f ms  paints/tick %4.2f  %5.1f%% of a core\n", what,
                median, p99, ms.back(), paintsPerTick, median * 20 / 10);
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "wx could not start (run under xvfb-run -a)\n");
        return 1;
    }
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "tick bench", wxPoint(0, 0), wxSize(1000, 700));
        auto* view = new CBUSTraceListView(frame);
        frame->Show();
        PumpFor(200);
        CBUSTraceListCtrl* list = view->GetListCtrl();
        wxWindow* rows = nullptr;  // the window that draws the rows
        for (wxWindow* child : list->GetChildren())
            if (child->AcceptsFocus())
                rows = child;
        int paints = 0;
        rows->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
            ++paints;
            e.Skip();
        });

        CBUSTraceItem row;
        tCanMsg m{};
        m.DLC = 8;
        auto addRows = [&](int n) {
            for (int i = 0; i < n; ++i) {
                m.ID++;
                BuildTraceItem(row, m, (m.ID & 3) ? TraceDirection::Received : TraceDirection::Sent);
                view->AddTrace(row);
            }
        };
        auto refill = [&] {
            view->Clear();
            addRows(CBUSTraceListCtrl::kMaxRows - 30000);
            list->RefreshTick();
            PumpFor(200);
        };

        // For comparison: one repaint of the whole page, with no tick.
        std::vector<double> page;
        refill();
        for (int i = 0; i < 40; ++i) {
            const double c0 = ThreadCpuMs();
            list->Refresh();
            list->Update();
            page.push_back(ThreadCpuMs() - c0);
        }
        std::sort(page.begin(), page.end());
        std::printf("trace list of %d to %d rows, %d visible\n", CBUSTraceListCtrl::kMaxRows - 30000,
                    CBUSTraceListCtrl::kMaxRows, list->GetCountPerPage());
        std::printf("%-34s median %6.2f ms\n", "one repaint of the page", page[page.size() / 2]);

        struct Scenario {
            const char* what;
            int rowsPerTick;
        };
        const Scenario scenarios[] = {
            {"tick, 1042 new rows (20,833/s)", 1042},
            {"tick, 1 new row", 1},
            {"tick, no new row", 0},
        };
        for (const Scenario& s : scenarios) {
            refill();
            std::vector<double> cost;
            int totalPaints = 0;
            for (int i = 0; i < 25; ++i) {
                addRows(s.rowsPerTick);
                paints = 0;
                const double c0 = ThreadCpuMs();
                list->RefreshTick();
                PumpFor(50);
                cost.push_back(ThreadCpuMs() - c0);
                totalPaints += paints;
            }
            Report(s.what, cost, static_cast<double>(totalPaints) / cost.size());
        }
        frame->Destroy();
        PumpFor(50);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
