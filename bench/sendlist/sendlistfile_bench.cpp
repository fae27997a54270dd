// What a full send list (20,001 rows, the most adding gives) costs to store
// and to load: the dialog's list file on close and show, a ".sl" file on save
// and import. Prints the median of 7 runs of each, in milliseconds.
//
// Usage: sendlistfile_bench [folder]   (default: the system's temporary folder)
#include "sendliststore.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

template <class Fn>
double MedianMs(Fn fn)
{
    std::vector<double> ms;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "sendlistfile_bench: %s failed\n", what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path dir = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) /
                         ("sendlistfile_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::vector<tSendListRow> rows(20001);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].rec.Id = static_cast<uint32_t>(i);
        rows[i].rec.Dlc = 8;
        rows[i].rec.Frames = 1;
        rows[i].rec.Interval = 10;
        rows[i].name = "行" + std::to_string(i);
    }
    const std::string sl = (dir / "list.sl").string();
    const CSendListStore store((dir / "CANInfo.ini").string(), (dir / "CANListPlugin.xml").string(), kSendStoreNormal);

    const double slSave = MedianMs([&] { Check(SaveSendListFile(sl, rows).saved, ".sl save"); });
    const double slImport = MedianMs([&] { Check(ImportSendListFile(sl).has_value(), ".sl import"); });
    const double listStore = MedianMs([&] { Check(store.SaveList("名称", rows).saved, "list file store"); });
    const double listLoad = MedianMs([&] { Check(store.LoadList().rows.has_value(), "list file load"); });

    std::printf("send list of %zu rows (%.1f MB as .sl)\n", rows.size(), fs::file_size(sl) / 1e6);
    std::printf("  .sl save          %8.1f ms\n", slSave);
    std::printf("  .sl import        %8.1f ms\n", slImport);
    std::printf("  list file store   %8.1f ms\n", listStore);
    std::printf("  list file load    %8.1f ms\n", listLoad);
    fs::remove_all(dir);
    return 0;
}
