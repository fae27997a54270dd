// "删除" on a large send list: the send dialog's list with 20,001 rows (the
// most adding can give) and half of them selected, deleted in one press.
//
//   sendlist_delete_bench [repeats=5]
//
// Three selections: every other row, the first half, the second half. For
// each, the list is filled again by the dialog's own "添加到列表" path, the
// press is timed (the rows, their names and their texts), and the median and
// the worst of the repeats are printed in milliseconds. The rows kept are
// checked, so a fast wrong answer does not pass.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cansenddatalogic.h"

namespace {

int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class NoOut : public IFrameOut {
public:
    int SendOneFrame(const t_TxDataInfo&) override { return 1; }
};

class NoTimer : public ISendTimer {
public:
    int Start(uint32_t, std::function<void()>) override { return -1; }
    void Stop() override {}
};

class Host : public ISendDlgHost {
public:
    tTxEntryTexts entry;
    tTxEntryTexts ReadEntry() override { return entry; }
    void WriteEntry(const tTxEntryTexts& t) override { entry = t; }
    void FocusCountField(TxCountField) override {}
    void ListChanged(bool) override {}
    std::vector<uint8_t> ListSelection() override { return {}; }
    void ShowMessage(const std::string&) override {}
    void SendingStateChanged() override {}
};

constexpr std::size_t kRows = kSendListAddLimit + 1;

}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The logic never touches these files here (no show, no close).
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    NoOut out;
    NoTimer timer;
    Host host;
    CCANSendDataLogic logic(out, timer, host, (dir / "sendlist_bench.ini").string(),
                            (dir / "sendlist_bench.xml").string(), false);

    struct Pattern {
        const char* name;
        bool (*selected)(std::size_t row);
    };
    const Pattern patterns[] = {
        {"every other row", [](std::size_t r) { return r % 2 == 1; }},
        {"first half", [](std::size_t r) { return r < kRows / 2; }},
        {"second half", [](std::size_t r) { return r >= kRows / 2; }},
    };
    std::printf("send list of %zu rows, %d repeats\n", kRows, repeats);
    for (const Pattern& p : patterns) {
        std::vector<double> ms;
        for (int k = 0; k < repeats; ++k) {
            logic.ClearList();
            for (std::size_t r = 0; r < kRows; ++r) {
                host.entry.idText = std::to_string(r);  // scanned as hexadecimal, so each row differs
                host.entry.name = "row " + std::to_string(r);
                logic.OnAddToList();
            }
            std::vector<uint8_t> sel(kRows, 0);
            std::size_t keep = 0;
            for (std::size_t r = 0; r < kRows; ++r) {
                sel[r] = p.selected(r) ? 1 : 0;
                keep += sel[r] ? 0 : 1;
            }
            const int64_t t0 = NowNs();
            logic.DeleteRows(sel);
            const int64_t t1 = NowNs();
            ms.push_back(double(t1 - t0) / 1e6);
            // The rows kept, in order.
            bool right = logic.RowCount() == keep;
            for (std::size_t r = 0, i = 0; right && r < kRows; ++r) {
                if (sel[r])
                    continue;
                right = logic.Rows()[i].name == "row " + std::to_string(r) &&
                        logic.CellText(i, 1) == "row " + std::to_string(r) && logic.CellText(i, 0) == std::to_string(i);
                ++i;
            }
            if (!right) {
                std::fprintf(stderr, "%s: wrong rows kept\n", p.name);
                return 1;
            }
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-16s %5zu of %zu deleted: median %8.2f ms, worst %8.2f ms\n", p.name,
                    kRows - logic.RowCount(), kRows, ms[ms.size() / 2], ms.back());
    }
    return 0;
}
