// UI work of one refresh tick of the trace list holding 60,000 rows: publish
// the new count and scroll to the newest row, then the repaint that follows,
// and for comparison a plain repaint of the same page.
// Needs an X display (run under xvfb-run -a). Prints median, p99 and maximum.
#include "bustracelistview.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void Pump()
{
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    while (loop.Pending())
        loop.Dispatch();
    wxTheApp->ProcessPendingEvents();
    loop.YieldFor(wxEVT_CATEGORY_ALL);
}

void Report(const char* what, std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    const double median = us[us.size() / 2];
    const double p99 = us[us.size() * 99 / 100];
    std::printf("%-38s median %8.1f us   p99 %8.1f us   max %8.1f us   (%zu ticks)\n", what, median, p99,
                us.back(), us.size());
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
        Pump();
        CBUSTraceListCtrl* list = view->GetListCtrl();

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
        // Fill to just below the limit, so every tick publishes a count near 60,000.
        addRows(CBUSTraceListCtrl::kMaxRows - 1000);
        list->RefreshTick();
        Pump();

        std::vector<double> tick, tickAndPaint;
        using clock = std::chrono::steady_clock;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 200; ++i) {
                addRows(5);  // new rows, so that the tick has a count to publish
                const auto t0 = clock::now();
                list->RefreshTick();
                const auto t1 = clock::now();
                list->Update();  // the repaint of the scrolled list
                Pump();
                const auto t2 = clock::now();
                tick.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                tickAndPaint.push_back(std::chrono::duration<double, std::micro>(t2 - t0).count());
            }
            view->Clear();
            addRows(CBUSTraceListCtrl::kMaxRows - 1000);
            list->RefreshTick();
            Pump();
        }
        // For comparison: a plain repaint of the same page, with no tick.
        std::vector<double> paintOnly;
        for (int i = 0; i < 100; ++i) {
            const auto t0 = clock::now();
            list->Refresh();
            list->Update();
            Pump();
            paintOnly.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
        }
        Report("repaint only", paintOnly);
        std::printf("trace list with %d rows\n", list->GetItemCount());
        Report("refresh tick (publish + scroll)", tick);
        Report("refresh tick + repaint", tickAndPaint);
        frame->Destroy();
        Pump();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
