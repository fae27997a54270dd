// What a settings record costs to read (and write) in files of several
// shapes: a usual settings file, a file just under the size the store reads
// (1 MiB) made of empty lines, and a 100 MB file of empty lines such as a
// damaged or hostile AppInfo folder may hold. Every case runs in a child
// process, which reports its time per call and how much its peak resident
// memory grew.
//
// Usage: settingsstore_bench [folder]   (default: the system's temporary folder)
#include "settingsstore.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::array<uint8_t, 20> kRecord{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 44, 0, 0, 3, 2, 7};
// Writes alternate between the two, so that every write changes the file.
const std::array<uint8_t, 20> kOtherRecord{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 44, 0, 0, 3, 2, 7};

// `blankLines` empty lines, then a few sections with the record last.
void MakeFile(const std::string& path, std::size_t blankLines)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::string chunk(1 << 16, '\n');
    while (blankLines > 0) {
        const std::size_t n = blankLines < chunk.size() ? blankLines : chunk.size();
        std::fwrite(chunk.data(), 1, n, f);
        blankLines -= n;
    }
    std::fputs("[MainOpInfo]\r\nCanOpInfo=0100000000000000010000000000000007000000640000000000000000000000"
               "00000000000000006D\r\n[TxInfo]\r\nCANTxInfo=00\r\n[ParamData]\r\nCANParamData=",
               f);
    std::fputs(EncodeProfileRecordValue(kRecord).c_str(), f);
    std::fputs("\r\n", f);
    std::fclose(f);
}

long PeakKiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Runs `calls` reads (or writes) of the record in a child; prints one line.
// A write includes writing the temporary file to the disk (fsync).
void Measure(const char* name, const std::string& path, bool write, int calls)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const long before = PeakKiB();
        int ok = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            if (write) {
                ok += WriteProfileRecord(path, "ParamData", "CANParamData", i % 2 ? kRecord : kOtherRecord);
            } else {
                std::array<uint8_t, 20> out{};
                ok += ReadProfileRecord(path, "ParamData", "CANParamData", out);
            }
        }
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / calls;
        const long grown = PeakKiB() - before;
        std::printf("%-34s %-5s %12.1f us/call %10ld KiB peak growth   %s\n", name, write ? "write" : "read", us,
                    grown, ok == calls ? "found" : (ok == 0 ? "refused" : "partly"));
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const std::string small = (dir / "bench_settings_small.ini").string();
    const std::string mib = (dir / "bench_settings_1mib.ini").string();
    const std::string huge = (dir / "bench_settings_100mb.ini").string();
    MakeFile(small, 0);
    MakeFile(mib, (1u << 20) - 400);
    MakeFile(huge, 100u * 1000u * 1000u);

    std::printf("%-34s %-5s %20s %26s\n", "file", "call", "time", "memory");
    Measure("usual file (3 records)", small, false, 2000);
    Measure("usual file (3 records)", small, true, 200);
    Measure("1 MiB of empty lines, record last", mib, false, 20);
    Measure("1 MiB of empty lines, record last", mib, true, 10);
    Measure("100 MB of empty lines, record last", huge, false, 1);
    Measure("100 MB of empty lines, record last", huge, true, 1);

    fs::remove(small);
    fs::remove(mib);
    fs::remove(huge);
    return 0;
}
