// The real-time save on the program's own receive path: the emulated adapter
// reports `fps` frames per second (default 20,833, a saturated 1 Mbit/s bus
// of 8-byte extended frames), the receive pass of the main program adds
// each to a trace store and queues it for the real-time save, which records
// into a file. Every generated frame carries its number, so after the run
// the file is read back and the rows lost are counted: gaps in the numbers,
// frames the adapter produced that never reached the file, and rows the
// full save queue refused.
//
//   realtimesave_bench [seconds (600)] [csv|txt|xlsx] [folder (/tmp)] [fps (20833)]
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "connection.h"
#include "pexadrin.h"
#include "pexadrindevicecalls.h"
#include "pollthread.h"
#include "realtimesave.h"
#include "tracestore.h"
#include "usbemu.h"

using namespace morvatel;

namespace {

struct Sink final : ITraceSink {
    CTraceStore store;
    CRealTimeSaver* saver = nullptr;
    void AddTrace(CBUSTraceItem& row) override { store.AddItem(row); }
    void QueueForRealTimeSave(const CBUSTraceItem& row) override { saver->Queue(row); }
};

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    const std::string kind = argc > 2 ? argv[2] : "csv";
    const std::string dir = argc > 3 ? argv[3] : "/tmp";
    const double fps = argc > 4 ? std::atof(argv[4]) : 20833.0;
    const tracefile::Format format = kind == "xlsx" ? tracefile::Format::Workbook
                                     : kind == "txt" ? tracefile::Format::Text
                                                     : tracefile::Format::Csv;
    const std::string path = dir + "/realtime-bench-" + std::to_string(getpid()) + "." + kind;

    usbemu_reset();
    if (CAN_USB_OpenDevice() != 1) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    usbemu_wait_reader(0, 3000);

    std::string messages;
    std::atomic<bool> ended{false};
    CRealTimeSaver saver([&](const std::string& m) { messages += m + "\n"; }, [&] { ended = true; });
    Sink sink;
    sink.saver = &saver;
    PexadrinDeviceCalls dev;
    std::atomic<bool> pause{false};
    std::array<tCanMsg, kReceiveBatch> buf{};
    CBUSTraceItem row;

    if (saver.Start({path, format}) != CRealTimeSaver::StartResult::Started) return 1;
    CPollThread receive;
    receive.Start([&] { ReceiveBatch(dev, buf.data(), pause, nullptr, sink, row); },
                  std::chrono::milliseconds(kReceivePauseMs));
    const uint32_t ids[] = {0x18FF50E5};
    const long producedBefore = usbemu_traffic_count(0);
    usbemu_set_traffic(0, fps, ids, 1);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    usbemu_set_traffic(0, 0, ids, 1);
    const long produced = usbemu_traffic_count(0) - producedBefore;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last frames reach the trace
    receive.Stop();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    saver.Stop();
    while (!saver.WaitFor(1000)) {}
    saver.Join();
    CAN_USB_CloseDevice();

    std::printf("real-time save (%s): %.1f s at %.0f frames/s requested; adapter produced %ld frames (%.0f/s)\n",
                kind.c_str(), elapsed, fps, produced, produced / elapsed);
    // The program's own threads (adapter, receive, save, disk), before the
    // read-back below.
    struct rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("process CPU: user %.2f s, system %.2f s\n",
                usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
                usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
    std::printf("rows written %llu, refused by the full queue %llu\n",
                static_cast<unsigned long long>(saver.RowsWritten()),
                static_cast<unsigned long long>(saver.RowsDropped()));
    if (format != tracefile::Format::Workbook) {
        // Data field: eight "HH " of the little-endian frame number, at the line's end.
        std::ifstream in(path, std::ios::binary);
        std::string line;
        std::getline(in, line);  // header
        long rows = 0, gaps = 0;
        unsigned long long first = 0, prev = 0;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (line.size() < 23) continue;
            const std::string data = line.substr(line.size() - 23);
            unsigned long long v = 0;
            for (int b = 7; b >= 0; --b) v = (v << 8) | std::strtoul(data.substr(static_cast<std::size_t>(b) * 3, 2).c_str(), nullptr, 16);
            if (rows == 0)
                first = v;
            else if (v != prev + 1)
                gaps += static_cast<long>(v - prev - 1);
            prev = v;
            ++rows;
        }
        std::printf("file: %ld rows, frame numbers %llu..%llu, %ld missing between them; %ld produced frames not in the file\n",
                    rows, first, prev, gaps, produced - rows);
        std::ifstream tail(path, std::ios::binary | std::ios::ate);
        char last[2] = {0, 0};
        if (tail.tellg() >= 2) {
            tail.seekg(-2, std::ios::end);
            tail.read(last, 2);
        }
        std::printf("the file ends in a whole line: %s\n", last[0] == '\r' && last[1] == '\n' ? "yes" : "no");
        // A text or CSV recording ends by itself at 1,000,000 rows; what came
        // after that is not lost, it is beyond the file's limit.
        const bool full = rows >= 1000000;
        std::printf("rows lost: %ld%s\n", gaps + (full ? static_cast<long>(first) : produced - rows),
                    full ? " (the file reached its 1,000,000-row limit; later frames are beyond it)" : "");
    } else {
        std::printf("rows lost: %lld (produced minus written)\n",
                    static_cast<long long>(produced) - static_cast<long long>(saver.RowsWritten()));
        std::printf("rows in the last checkpoint: %llu\n",
                    static_cast<unsigned long long>(saver.RowsCheckpointed()));
        // Read back by an independent reader: the zip layer's checksums of
        // every part, then every row; the data field holds the frame number.
        const std::string check =
            "/usr/bin/python3 -c \"\n"
            "import sys, zipfile, openpyxl\n"
            "z = zipfile.ZipFile(sys.argv[1]); print('workbook parts:', len(z.namelist()), 'bad part:', z.testzip())\n"
            "rows = gaps = 0; first = prev = None\n"
            "for ws in openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets:\n"
            "    for r in ws.iter_rows(min_row=2, values_only=True):\n"
            "        v = int.from_bytes(bytes.fromhex(r[7]), 'little'); rows += 1\n"
            "        if first is None: first = v\n"
            "        elif v != prev + 1: gaps += v - prev - 1\n"
            "        prev = v\n"
            "print('read back: %d rows, frame numbers %s..%s, %d missing between them' % (rows, first, prev, gaps))\n"
            "\" '" + path + "'";
        std::fflush(stdout);
        if (std::system(check.c_str()) != 0) std::printf("workbook check failed\n");
    }
    if (!messages.empty()) std::printf("messages: %s", messages.c_str());
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) std::printf("file size %lld bytes\n", static_cast<long long>(st.st_size));
    unlink(path.c_str());
    return 0;
}
