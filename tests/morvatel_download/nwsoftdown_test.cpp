// The update downloader against a real FTP server on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "blockedlookup.h"
#include "ftptestsupport.h"
#include "nwsoftdown.h"
#include "updateserver.h"

namespace fs = std::filesystem;
using namespace ftptest;

namespace {

// Seeded Mersenne Twister bytes, keeping the low 8 bits of each draw, so each test's content is
// the same on every run and different seeds give different files.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Runs `stop` on a thread of its own and returns how long it took in ms, or
// -1 when it has not returned by a deadline no working stop comes near; then
// `rescue` ends what it waits for, so the test fails instead of hanging.
double TimedStop(const std::function<void()>& stop, const std::function<void()>& rescue)
{
    std::promise<double> stopped;
    auto stoppedMs = stopped.get_future();
    std::thread stopper([&] {
        const auto t0 = std::chrono::steady_clock::now();
        stop();
        stopped.set_value(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    });
    // Waits at most 30 s. `rescue` runs on both paths, so it must be harmless after a stop that
    // already returned.
    const bool returned = stoppedMs.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    rescue();
    // Joining only after the rescue lets a stuck stop finish first; the promise and everything
    // captured by reference live until then.
    stopper.join();
    return returned ? stoppedMs.get() : -1;
}

// Collects a downloader's events and waits for its end.
class Recorder {
public:
    CNwSoftDown::Observer Observer()
    {
        // Runs on the downloader's worker thread, hence the lock. One Recorder may serve several
        // downloaders, which is why every query filters by downloaderId.
        return [this](const DownloadEvent& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
            cv_.notify_all();
        };
    }
    bool WaitEnd(uint32_t id, int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Satisfied by any Failed or Finished event for `id`, including one from an earlier
        // download with the same downloader; returns false after timeoutMs.
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return EndedLocked(id); });
    }
    bool Ended(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return EndedLocked(id);
    }
    std::vector<DownloadEvent> Events(uint32_t id)
    {
        // Copies under the lock, so the caller reads a snapshot while the worker keeps reporting.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<DownloadEvent> out;
        for (auto& e : events_)
            if (e.downloaderId == id)
                out.push_back(e);
        return out;
    }
    // "S:text" for status, "P40" for progress, "start:text", "failed:text", "finished:text".
    std::vector<std::string> Trail(uint32_t id)
    {
        std::vector<std::string> out;
        // The trail keeps the order in which this id's events arrived.
        for (auto& e : Events(id)) {
            switch (e.kind) {
            case DownloadEvent::Kind::Start: out.push_back("start:" + e.text); break;
            case DownloadEvent::Kind::Status: out.push_back("S:" + e.text); break;
            case DownloadEvent::Kind::Progress: out.push_back("P" + std::to_string(e.percent)); break;
            case DownloadEvent::Kind::Failed: out.push_back("failed:" + e.text); break;
            case DownloadEvent::Kind::Finished: out.push_back("finished:" + e.text); break;
            }
        }
        return out;
    }

private:
    // The caller must hold mutex_; this serves as WaitEnd's predicate and as the body of Ended.
    bool EndedLocked(uint32_t id)
    {
        for (auto& e : events_)
            if (e.downloaderId == id &&
                (e.kind == DownloadEvent::Kind::Failed || e.kind == DownloadEvent::Kind::Finished))
                return true;
        return false;
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<DownloadEvent> events_;
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A parameterised test's name holds '/': the folder stays one level deep.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // The pid and test name give concurrent runs and different tests folders of their own;
        // remove_all clears what an aborted run left.
        base_ = fs::temp_directory_path() / ("nwsoftdown-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(base_);
        // served is the FTP root; Download is where the downloader writes its files.
        fs::create_directories(base_ / "served");
        fs::create_directories(base_ / "Download");
    }
    void TearDown() override
    {
        fs::remove_all(base_);
    }
    UpdateServerSettings Server(uint16_t port) const
    {
        UpdateServerSettings s;
        s.host = "127.0.0.1";
        s.port = port;
        s.user = kUser;
        s.password = kPassword;
        // Short timeouts let the failure cases end long before Recorder's 60 s default wait.
        s.connectTimeoutMs = 3000;
        s.replyTimeoutMs = 5000;
        s.stallTimeoutMs = 5000;
        return s;
    }
    fs::path Served(const std::string& name) const { return base_ / "served" / name; }
    fs::path Local(const std::string& name) const { return base_ / "Download" / name; }
    // Files in the download folder (to show that a failure left none).
    std::vector<std::string> DownloadFolder() const
    {
        std::vector<std::string> names;
        // directory_iterator gives no order, so callers comparing several names sort them.
        for (auto& e : fs::directory_iterator(base_ / "Download"))
            names.push_back(e.path().filename().string());
        return names;
    }

    fs::path base_;
};

TEST_F(DownloadTest, FileOfThreeSlicesArrivesByteForByteWithItsTextsInOrder)
{
    const std::string content = RandomBytes(2500, 1);
    WriteFile(Served("USB_CAN_Adapter.qxa"), content);
    FtpServer server(base_ / "served");
    Recorder rec;
    CNwSoftDown down;
    down.InitDownload(rec.Observer(), "QXDevSoftDown", Server(server.Port()));

    ASSERT_TRUE(down.StartDownload("/USB_CAN_Adapter.qxa", Local("USB_CAN_Adapter.qxa").string()));
    ASSERT_TRUE(rec.WaitEnd(down.Id()));

    // With 1024-byte slices a 2,500-byte file gives three reports: 1024/2500 truncates to 40,
    // 2048/2500 to 81, and the end gives 100.
    const std::vector<std::string> expected = {
        "start:准备下载软件", "S:连接网络",  "S:连接服务器", "S:获取文件", "start:软件下载开始",
        "P40",              "P81",        "P100",        "finished:软件下载结束"};
    EXPECT_EQ(rec.Trail(down.Id()), expected);
    EXPECT_EQ(ReadFile(Local("USB_CAN_Adapter.qxa")), content);
    EXPECT_FALSE(down.IsBusy());
    EXPECT_EQ(down.GetState(), CNwSoftDown::kIdle);
    // The announced size must equal the 2,500 bytes served.
    EXPECT_EQ(down.AnnouncedSize(), 2500u);

    // Passive mode with PASV, the whole path in SIZE and RETR, never a change of directory.
    const std::string log = server.Log();
    // Each search runs over the server's log file; printing the log on failure shows what was
    // actually received.
    EXPECT_NE(log.find("PASV"), std::string::npos) << log;
    EXPECT_EQ(log.find("EPSV"), std::string::npos) << log;
    EXPECT_EQ(log.find("CWD"), std::string::npos) << log;
    EXPECT_NE(log.find("TYPE I"), std::string::npos) << log;
    EXPECT_NE(log.find("SIZE /USB_CAN_Adapter.qxa"), std::string::npos) << log;
    EXPECT_NE(log.find("RETR /USB_CAN_Adapter.qxa"), std::string::npos) << log;

    // A second download with the same downloader works the same way.
    const std::string second = RandomBytes(300 * 1024 + 7, 2);
    WriteFile(Served("USB_CAN_Adapter.qxa"), second);
    ASSERT_TRUE(down.StartDownload("/USB_CAN_Adapter.qxa", Local("USB_CAN_Adapter.qxa").string()));
    // Wait for the second end: the first is already recorded, so count ends.
    for (int i = 0; i < 1200 && down.IsBusy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // WaitEnd would be satisfied at once by the first download's Finished, so the loop above polls
    // IsBusy instead, for up to 1200 × 50 ms = 60 s.
    ASSERT_FALSE(down.IsBusy());
    EXPECT_EQ(rec.Trail(down.Id()).back(), "finished:软件下载结束");
    EXPECT_EQ(ReadFile(Local("USB_CAN_Adapter.qxa")), second);
    // Only the final name remains: no part file or other leftover sits beside it.
    EXPECT_EQ(DownloadFolder(), std::vector<std::string>{"USB_CAN_Adapter.qxa"});
}

TEST_F(DownloadTest, RemoteNameTravelsAsGbkBytes)
{
    const std::string content = RandomBytes(5000, 3);
    WriteFile(Served("Velquist安装.exe"), content);
    // With --encoding gbk the server reads names as GBK, so the file is found only if the
    // downloader sends the name as GBK bytes.
    FtpServer server(base_ / "served", {"--encoding", "gbk"});
    Recorder rec;
    CNwSoftDown down;
    down.InitDownload(rec.Observer(), "QXAppDown", Server(server.Port()));

    ASSERT_TRUE(down.StartDownload("/Velquist安装.exe", Local("Velquist安装.exe").string()));
    ASSERT_TRUE(rec.WaitEnd(down.Id()));
    EXPECT_EQ(rec.Trail(down.Id()).back(), "finished:软件下载结束");
    EXPECT_EQ(ReadFile(Local("Velquist安装.exe")), content);
}

// One way a download must fail. `text` is expected both as the last status and as the failure
// text.
struct FailureCase {
    const char* what;
    std::string fileContent;  // served as "img.qxa" unless empty and `serve` is false
    bool serve;
    std::vector<std::string> serverArgs;
    // twist names a change made outside the served file: to the settings, the target path or the
    // part file.
    enum { Normal, WrongPassword, ClosedPort, Unwritable, Capped, PartIsFifo } twist;
    const char* text;
};

class DownloadFailureTest : public DownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, FailsWithItsTextAndWritesNoFile)
{
    const FailureCase& c = GetParam();
    // When serve is false no remote file exists, which is what the missing-file case needs.
    if (c.serve)
        WriteFile(Served("img.qxa"), c.fileContent);
    // An earlier download stands in the folder and must survive every failure.
    WriteFile(Local("img.qxa"), "earlier");

    // serverArgs carries the flags that bend the server's replies, such as a false SIZE answer.
    FtpServer server(base_ / "served", c.serverArgs);
    UpdateServerSettings settings = Server(server.Port());
    if (c.twist == FailureCase::WrongPassword)
        settings.password = "wrong";
    if (c.twist == FailureCase::Capped)
        settings.maxFileBytes = 1000;
    if (c.twist == FailureCase::ClosedPort) {
        // A port that was just free and has nobody listening.
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Binding to port 0 gets a free port from the kernel; closing the socket right after
        // leaves that port with no listener.
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        settings.port = ntohs(a.sin_port);
        close(s);
    }
    // The target's folder cannot be written; a plain file in its place
    // stops root as well as anyone else.
    fs::path target = Local("img.qxa");
    if (c.twist == FailureCase::Unwritable) {
        WriteFile(base_ / "Download" / "blocked", "");
        // blocked is a plain file, so nothing can be created below it, whatever the process's
        // rights.
        target = base_ / "Download" / "blocked" / "img.qxa";
    }

    // A FIFO where the part file goes.
    const std::string part = Local("img.qxa").string() + ".part";
    if (c.twist == FailureCase::PartIsFifo) {
        // Opening a FIFO to write blocks until a reader opens it, which is why the wait below is
        // shorter and followed by a rescue.
        ASSERT_EQ(mkfifo(part.c_str(), 0644), 0);
    }

    Recorder rec;
    CNwSoftDown down;
    down.InitDownload(rec.Observer(), "QXDevSoftDown", settings);
    ASSERT_TRUE(down.StartDownload("/img.qxa", target.string()));
    // 30 s instead of 60 s for the FIFO case leaves time for the rescue after it.
    const bool ended = rec.WaitEnd(down.Id(), c.twist == FailureCase::PartIsFifo ? 30000 : 60000);
    if (!ended && c.twist == FailureCase::PartIsFifo) {
        // The worker waits in the open of the FIFO: its other end, held until
        // the download ends, lets it go on without a broken pipe.
        const int other = open(part.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        rec.WaitEnd(down.Id());
        close(other);
    }
    ASSERT_TRUE(ended) << "the download did not end";

    const auto trail = rec.Trail(down.Id());
    ASSERT_GE(trail.size(), 2u);
    // A failure first shows its text as a status, then ends with Failed carrying the same text.
    EXPECT_EQ(trail[trail.size() - 2], std::string("S:") + c.text) << c.what;
    EXPECT_EQ(trail.back(), std::string("failed:") + c.text) << c.what;
    EXPECT_FALSE(down.IsBusy());
    EXPECT_EQ(down.GetStatusText(), c.text);
    // Besides the earlier img.qxa, only the test's own obstacles may remain: blocked in the
    // Unwritable case and the FIFO in the PartIsFifo case.
    std::vector<std::string> expectedFolder{"img.qxa"};
    if (c.twist == FailureCase::Unwritable)
        expectedFolder = {"blocked", "img.qxa"};
    if (c.twist == FailureCase::PartIsFifo)
        expectedFolder = {"img.qxa", "img.qxa.part"};
    auto folder = DownloadFolder();
    // Sorted because the folder listing has no order.
    std::sort(folder.begin(), folder.end());
    EXPECT_EQ(folder, expectedFolder) << c.what;
    // The earlier file under the final name must still hold its old content after every failure.
    EXPECT_EQ(ReadFile(Local("img.qxa")), "earlier") << c.what;
}

// Each case pairs a server or settings change with its text. --size-delta 100 announces 3,100
// bytes for a 3,000-byte file, and the cap of 1,000 lies below the 2,500 announced.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailureTest,
    ::testing::Values(
        FailureCase{"missing remote file", "", false, {}, FailureCase::Normal, "获取文件失败"},
        FailureCase{"wrong password", "x", true, {}, FailureCase::WrongPassword, "连接服务器失败"},
        FailureCase{"nobody listening", "x", true, {}, FailureCase::ClosedPort, "连接服务器失败"},
        FailureCase{"server announces more than it sends", std::string(3000, 'a'), true, {"--size-delta", "100"},
                    FailureCase::Normal, "下载文件失败"},
        FailureCase{"empty remote file", "", true, {}, FailureCase::Normal, "下载文件失败"},
        FailureCase{"download folder not writable", std::string(3000, 'a'), true, {}, FailureCase::Unwritable,
                    "下载文件失败"},
        FailureCase{"announced size above the cap", std::string(2500, 'a'), true, {}, FailureCase::Capped,
                    "下载文件失败"},
        FailureCase{"a FIFO where the part file goes", std::string(3000, 'a'), true, {}, FailureCase::PartIsFifo,
                    "下载文件失败"},
        // SIZE answers that do not say the size, each for a file of 2,500 bytes.
        FailureCase{"SIZE with letters in the number", std::string(2500, 'a'), true, {"--size-reply", "213 12x345"},
                    FailureCase::Normal, "下载文件失败"},
        FailureCase{"SIZE with a word after the number", std::string(2500, 'a'), true,
                    {"--size-reply", "213 2500 bytes"}, FailureCase::Normal, "下载文件失败"},
        FailureCase{"SIZE without a number", std::string(2500, 'a'), true, {"--size-reply", "213 "},
                    FailureCase::Normal, "下载文件失败"},
        FailureCase{"SIZE negative", std::string(2500, 'a'), true, {"--size-reply", "213 -2500"},
                    FailureCase::Normal, "下载文件失败"},
        FailureCase{"SIZE with a plus sign", std::string(2500, 'a'), true, {"--size-reply", "213 +2500"},
                    FailureCase::Normal, "下载文件失败"},
        FailureCase{"SIZE with two blanks", std::string(2500, 'a'), true, {"--size-reply", "213  2500"},
                    FailureCase::Normal, "下载文件失败"},
        FailureCase{"SIZE beyond 64 bits", std::string(2500, 'a'), true,
                    {"--size-reply", "213 18446744073709551616"}, FailureCase::Normal, "下载文件失败"},
        FailureCase{"SIZE answered with another code", std::string(2500, 'a'), true, {"--size-reply", "250 2500"},
                    FailureCase::Normal, "下载文件失败"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "SIZE beyond 64 bits"
        // becomes "SIZE_beyond_64_bits".
        std::string n;
        for (char ch : std::string(info.param.what))
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST_F(DownloadTest, BytesBeyondTheAnnouncedSizeAreDropped)
{
    const std::string content = RandomBytes(3000, 4);
    WriteFile(Served("img.qxa"), content);
    // --size-delta -1000 makes SIZE announce 2,000 of the 3,000 bytes. The download still finishes
    // and keeps exactly the first 2,000.
    FtpServer server(base_ / "served", {"--size-delta", "-1000"});
    Recorder rec;
    CNwSoftDown down;
    down.InitDownload(rec.Observer(), "QXDevSoftDown", Server(server.Port()));
    ASSERT_TRUE(down.StartDownload("/img.qxa", Local("img.qxa").string()));
    ASSERT_TRUE(rec.WaitEnd(down.Id()));
    EXPECT_EQ(rec.Trail(down.Id()).back(), "finished:软件下载结束");
    EXPECT_EQ(ReadFile(Local("img.qxa")), content.substr(0, 2000));
}

TEST_F(DownloadTest, OnlyTheAnswerToSizeGivesTheSize)
{
    // A 213 to another command says nothing of the file.
    const std::string content = RandomBytes(2500, 11);
    WriteFile(Served("img.qxa"), content);
    // The server answers PWD with the same 213 code a SIZE reply carries, here claiming 5 bytes.
    // The size must still come out as 2,500.
    FtpServer server(base_ / "served", {"--pwd-reply", "213 5"});
    Recorder rec;
    CNwSoftDown down;
    down.InitDownload(rec.Observer(), "QXDevSoftDown", Server(server.Port()));
    ASSERT_TRUE(down.StartDownload("/img.qxa", Local("img.qxa").string()));
    ASSERT_TRUE(rec.WaitEnd(down.Id()));
    EXPECT_NE(server.Log().find("PWD"), std::string::npos) << "the server was asked PWD";
    EXPECT_EQ(rec.Trail(down.Id()).back(), "finished:软件下载结束");
    EXPECT_EQ(down.AnnouncedSize(), 2500u);
    const std::string got = ReadFile(Local("img.qxa"));
    EXPECT_EQ(got.size(), content.size());
    // EXPECT_TRUE on the comparison keeps a mismatch from printing 2,500 random bytes; the size
    // check above already reports a length difference.
    EXPECT_TRUE(got == content);
}

TEST_F(DownloadTest, TwoDownloadersRunAtOnceAndKeepTheirEventsApart)
{
    const std::string a = RandomBytes(200 * 1024, 5), b = RandomBytes(150 * 1024 + 3, 6);
    WriteFile(Served("a.exe"), a);
    WriteFile(Served("b.qxa"), b);
    // The rate limit stretches each transfer so the two can overlap.
    FtpServer server(base_ / "served", {"--rate", "400000"});
    Recorder rec;
    CNwSoftDown host, device;
    host.InitDownload(rec.Observer(), "QXAppDown", Server(server.Port()));
    device.InitDownload(rec.Observer(), "QXDevSoftDown", Server(server.Port()));
    // Distinct ids are what let one Recorder keep the two downloaders' events apart.
    ASSERT_NE(host.Id(), device.Id());

    ASSERT_TRUE(host.StartDownload("/a.exe", Local("a.exe").string()));
    ASSERT_TRUE(device.StartDownload("/b.qxa", Local("b.qxa").string()));
    // A start while busy is refused and changes nothing of the running one
    // but the local path, which the file then gets.
    EXPECT_FALSE(host.StartDownload("/a.exe", Local("a2.exe").string()));

    ASSERT_TRUE(rec.WaitEnd(host.Id()));
    ASSERT_TRUE(rec.WaitEnd(device.Id()));
    EXPECT_EQ(rec.Trail(host.Id()).back(), "finished:软件下载结束");
    EXPECT_EQ(rec.Trail(device.Id()).back(), "finished:软件下载结束");
    EXPECT_EQ(ReadFile(Local("a2.exe")), a);
    EXPECT_EQ(ReadFile(Local("b.qxa")), b);
    EXPECT_FALSE(fs::exists(Local("a.exe")));
    // Progress of each rises to 100 with one report per slice.
    int last = -1, count = 0;
    for (auto& e : rec.Events(device.Id()))
        if (e.kind == DownloadEvent::Kind::Progress) {
            // Progress never falls.
            EXPECT_GE(e.percent, last);
            last = e.percent;
            ++count;
        }
    EXPECT_EQ(last, 100);
    // 150 KiB + 3 bytes gives 150 full slices and one 3-byte slice: 151 reports.
    EXPECT_EQ(count, static_cast<int>(b.size() / 1024) + 1);
}

TEST_F(DownloadTest, StopDuringASlowTransferReturnsLeavesNoFileAndReportsNothingAfter)
{
    WriteFile(Served("big.qxa"), RandomBytes(2 * 1024 * 1024, 7));
    FtpServer server(base_ / "served", {"--rate", "20000"});  // about 100 s for the whole file
    Recorder rec;
    auto down = std::make_unique<CNwSoftDown>();
    down->InitDownload(rec.Observer(), "QXDevSoftDown", Server(server.Port()));
    ASSERT_TRUE(down->StartDownload("/big.qxa", Local("big.qxa").string()));
    // Waits up to 2,400 × 25 ms = 60 s for the first 20,000 bytes, about one second at this rate,
    // so the stop lands in the middle of the transfer.
    for (int i = 0; i < 2400 && down->Received() < 20000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_GT(down->Received(), 0u);

    const uint32_t id = down->Id();
    const auto t0 = std::chrono::steady_clock::now();
    down.reset();  // destroying the downloader stops and joins its worker
    std::cout << "destroyed during the transfer in "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() << " ms\n";
    // Counted right after the destructor returns. The 200 ms sleep gives a worker that outlived it
    // time to report, which must not happen.
    const size_t eventsAtStop = rec.Events(id).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rec.Events(id).size(), eventsAtStop);
    // Not even a partial file may remain.
    EXPECT_TRUE(DownloadFolder().empty());
}

TEST_F(DownloadTest, DestroyingDuringANameLookupThatNeverAnswersReturns)
{
    // Clears the count and any release left by an earlier test, so this lookup blocks again.
    blockedlookup::Arm();
    UpdateServerSettings settings = Server(21);
    // The host ends in kSuffix, so the test's getaddrinfo holds the worker; port 21 is never
    // reached.
    settings.host = std::string("update") + blockedlookup::kSuffix;
    settings.connectTimeoutMs = 600000;  // the download itself does not give up meanwhile
    Recorder rec;
    auto down = std::make_unique<CNwSoftDown>();
    down->InitDownload(rec.Observer(), "QXAppDown", settings);
    ASSERT_TRUE(down->StartDownload("/img.qxa", Local("img.qxa").string()));
    // The destructor must run while the worker is inside getaddrinfo, not before it gets there.
    ASSERT_TRUE(blockedlookup::WaitEntered(20000));

    // A destructor that waits for the lookup fails the test at the deadline
    // instead of hanging it.
    const uint32_t id = down->Id();
    // The rescue releases the lookup, which then fails with EAI_AGAIN, so a destructor waiting on
    // the worker returns and the thread can be joined.
    const double ms = TimedStop([&] { down.reset(); }, [] { blockedlookup::Release(); });
    ASSERT_GE(ms, 0) << "the destructor waited for the name lookup";
    std::cout << "destroyed during the lookup in " << ms << " ms\n";
    // Even the lookup that fails after the release must not produce a Failed event for this id.
    EXPECT_FALSE(rec.Ended(id)) << "nothing is reported after the stop";
    EXPECT_TRUE(DownloadFolder().empty());
}

// Where the transfer stands when it is stopped; in each the server keeps the
// downloader waiting for longer than the test does.
struct StopCase {
    const char* what;
    // `at` picks where the downloader is stopped; each case below pairs it with the server flags
    // that keep it there.
    enum { Greeting, TransferReply, Goodbye } at;
    std::vector<std::string> serverArgs;
};

class DownloadStopTest : public DownloadTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DownloadStopTest, StopReturnsAtOnceAndKeepsOnlyAFinishedFile)
{
    const StopCase& c = GetParam();
    const std::string content = RandomBytes(3000, 10);
    WriteFile(Served("img.qxa"), content);
    std::unique_ptr<FtpServer> server;
    int listener = -1, accepted = -1;
    UpdateServerSettings settings;
    if (c.at == StopCase::Greeting) {
        // A server that takes the connection and never greets.
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        settings = Server(ntohs(a.sin_port));
    } else {
        server = std::make_unique<FtpServer>(base_ / "served", c.serverArgs);
        settings = Server(server->Port());
    }
    // The downloader itself would wait far longer than the test does.
    settings.connectTimeoutMs = 600000;
    settings.replyTimeoutMs = 600000;
    settings.stallTimeoutMs = 3600000;
    Recorder rec;
    auto down = std::make_unique<CNwSoftDown>();
    down->InitDownload(rec.Observer(), "QXDevSoftDown", settings);
    ASSERT_TRUE(down->StartDownload("/img.qxa", Local("img.qxa").string()));
    // Each branch waits until the downloader stands where its case stops it.
    switch (c.at) {
    case StopCase::Greeting: {
        pollfd p{listener, POLLIN, 0};
        // Up to 20 s for the downloader's connection. The accepted socket stays open, so the
        // downloader gets no greeting and sees no close.
        ASSERT_EQ(poll(&p, 1, 20000), 1);
        accepted = accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        break;
    }
    case StopCase::TransferReply:
        // kDone is taken as the sign that the data has arrived, while --withhold-226 keeps the
        // transfer reply from coming.
        ASSERT_TRUE(WaitUntil([&] { return down->GetState() == CNwSoftDown::kDone; }));
        break;
    case StopCase::Goodbye:
        ASSERT_TRUE(rec.WaitEnd(down->Id()));
        // The download has already finished; QUIT in the log shows the downloader is now waiting
        // for the goodbye the server withholds.
        ASSERT_TRUE(WaitUntil([&] { return server->Log().find("QUIT") != std::string::npos; }));
        break;
    }

    const uint32_t id = down->Id();
    // Counted before the stop, because nothing may arrive after it.
    const size_t eventsAtStop = rec.Events(id).size();
    // The rescue stops the server and closes the accepted socket, ending whatever the downloader
    // waits on, so a stuck destructor returns and the test fails instead of hanging.
    const double ms = TimedStop([&] { down.reset(); }, [&] {
        server.reset();
        if (accepted >= 0)
            close(accepted);
        accepted = -1;
    });
    if (listener >= 0)
        close(listener);
    ASSERT_GE(ms, 0) << "the stop waited for the server";
    std::cout << "destroyed " << c.what << " in " << ms << " ms\n";
    EXPECT_EQ(rec.Events(id).size(), eventsAtStop) << "nothing is reported after the stop";
    // Only the goodbye case finished before the stop, so its file must stay whole. In the other
    // two the download is abandoned and leaves nothing.
    if (c.at == StopCase::Goodbye) {
        EXPECT_EQ(rec.Trail(id).back(), "finished:软件下载结束");
        EXPECT_EQ(DownloadFolder(), std::vector<std::string>{"img.qxa"});
        EXPECT_EQ(ReadFile(Local("img.qxa")), content);
    } else {
        EXPECT_FALSE(rec.Ended(id));
        EXPECT_TRUE(DownloadFolder().empty()) << "an abandoned download leaves no file";
    }
}

// These names are already valid test names, so the generator returns `what` unchanged.
INSTANTIATE_TEST_SUITE_P(
    States, DownloadStopTest,
    ::testing::Values(StopCase{"before_the_greeting", StopCase::Greeting, {}},
                      StopCase{"after_the_last_byte_without_the_transfer_reply", StopCase::TransferReply,
                               {"--withhold-226", "--hold", "120"}},
                      StopCase{"after_the_download_with_QUIT_unanswered", StopCase::Goodbye,
                               {"--withhold-quit", "--hold", "120"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DownloadTest, ATricklingServerFailsAfterTheStallTime)
{
    WriteFile(Served("img.qxa"), RandomBytes(100 * 1000, 9));
    // A few bytes a second: far below the least speed, never quite nothing.
    FtpServer server(base_ / "served", {"--rate", "8"});
    UpdateServerSettings settings = Server(server.Port());
    // A 2 s stall time: the download must fail even though bytes keep arriving.
    settings.stallTimeoutMs = 2000;
    Recorder rec;
    CNwSoftDown down;
    down.InitDownload(rec.Observer(), "QXDevSoftDown", settings);
    ASSERT_TRUE(down.StartDownload("/img.qxa", Local("img.qxa").string()));
    // On a timeout the message shows how many bytes had arrived.
    ASSERT_TRUE(rec.WaitEnd(down.Id(), 60000)) << "received " << down.Received();
    EXPECT_GT(down.Received(), 0u) << "the data did flow";
    EXPECT_EQ(rec.Trail(down.Id()).back(), "failed:下载文件失败");
    EXPECT_TRUE(DownloadFolder().empty());
}

TEST_F(DownloadTest, PasswordAppearsInNoOutputOfTheDownloader)
{
    WriteFile(Served("img.qxa"), RandomBytes(4000, 8));
    FtpServer server(base_ / "served");
    // Whatever the downloader or the FTP client might print goes to a file.
    fs::path captured = base_ / "stderr.txt";
    fflush(stderr);
    fflush(stdout);
    // Flushing first keeps earlier buffered output out of the capture; dup saves the real
    // descriptors for restoring afterwards.
    int savedErr = dup(2), savedOut = dup(1);
    int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    // Both stdout and stderr go to the capture file.
    dup2(fd, 1);
    Recorder rec;
    {
        // The inner block destroys both downloaders before the descriptors are restored, so
        // anything printed during their shutdown is captured as well.
        CNwSoftDown down;
        down.InitDownload(rec.Observer(), "QXDevSoftDown", Server(server.Port()));
        down.StartDownload("/img.qxa", Local("img.qxa").string());
        rec.WaitEnd(down.Id());
        UpdateServerSettings bad = Server(server.Port());
        bad.password = kPassword + "x";
        // A wrong password covers the failed login as well as the successful one.
        CNwSoftDown wrong;
        wrong.InitDownload(rec.Observer(), "QXAppDown", bad);
        wrong.StartDownload("/img.qxa", Local("other.qxa").string());
        rec.WaitEnd(wrong.Id());
    }
    // Flush again so everything printed reaches the file before the descriptors go back.
    fflush(stderr);
    fflush(stdout);
    dup2(savedErr, 2);
    dup2(savedOut, 1);
    close(fd);
    const std::string out = ReadFile(captured);
    EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
    // The event texts of ids 0 to 999 are searched as well, covering both downloaders' status and
    // failure texts.
    for (uint32_t id = 0; id < 1000; ++id)
        for (auto& e : rec.Events(id))
            EXPECT_EQ(e.text.find(kPassword), std::string::npos);
}

TEST(UpdateServerSettingsTest, ReadsItsKeysAndRefusesBadValues)
{
    // The pid keeps concurrent runs from sharing the file.
    const fs::path p = fs::temp_directory_path() / ("updateserver-" + std::to_string(getpid()) + ".ini");
    struct Case {
        const char* text;
        bool ok;
        const char* errorNames;
    };
    // The first case uses CRLF lines and blanks around '='. The second shows a lower-case section
    // and keys are accepted, another section's Host is skipped, and a value holding '=' does not
    // fail the load.
    const Case cases[] = {
        {"[UpdateServer]\r\nHost = ftp.example.net\r\nPort=2121\r\nUser=u\r\nPassword=KPmov5270#\r\n"
         "ConnectTimeoutMs=500\r\nMinBytesPerSecond=2048\r\nMaxFileBytes=1000\r\n",
         true, ""},
        {"; comment\n[other]\nHost=wrong\n[updateserver]\nhost=ftp.example.net\npassword=a=b\n", true, ""},
        // What a Windows editor writes: a byte-order mark first.
        {"\xEF\xBB\xBF[UpdateServer]\r\nHost=ftp.example.net\r\n", true, ""},
        {"[UpdateServer]\nPort=70000\nHost=h\n", false, "Port"},
        {"[UpdateServer]\nPort=21x\nHost=h\n", false, "Port"},
        {"[UpdateServer]\nUser=u\n", false, "没有服务器地址"},
        {"[UpdateServer]\nHost=h\nMinBytesPerSecond=0\n", false, "MinBytesPerSecond"},
    };
    for (const Case& c : cases) {
        WriteFile(p, c.text);
        UpdateServerSettings s;
        std::string error;
        EXPECT_EQ(LoadUpdateServerSettings(p.string(), s, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s.host, "ftp.example.net");
        } else {
            // For a failing case only the error text is checked: it must contain errorNames, e.g.
            // "Port" for 70000, which lies above 65535.
            EXPECT_NE(error.find(c.errorNames), std::string::npos) << error;
        }
    }
    UpdateServerSettings s;
    // Reloads the first case to check every field it sets, not only the host.
    WriteFile(p, cases[0].text);
    std::string error;
    ASSERT_TRUE(LoadUpdateServerSettings(p.string(), s, error));
    EXPECT_EQ(s.port, 2121);
    EXPECT_EQ(s.user, "u");
    EXPECT_EQ(s.password, "KPmov5270#");
    EXPECT_EQ(s.connectTimeoutMs, 500);
    EXPECT_EQ(s.minBytesPerSecond, 2048);
    EXPECT_EQ(s.maxFileBytes, 1000u);
    fs::remove(p);
    // With the file removed, loading must fail.
    EXPECT_FALSE(LoadUpdateServerSettings(p.string(), s, error));
}

TEST(UpdateServerSettingsTest, RefusesAFileAboveItsLimit)
{
    const fs::path p = fs::temp_directory_path() / ("updateserver-big-" + std::to_string(getpid()) + ".ini");
    // The header is valid and the filler follows ';' as a comment, so only its length, the header
    // plus kUpdateServerFileMaxBytes bytes, can cause the refusal.
    WriteFile(p, "[UpdateServer]\nHost=h\n;" + std::string(kUpdateServerFileMaxBytes, 'x'));
    UpdateServerSettings s;
    std::string error;
    EXPECT_FALSE(LoadUpdateServerSettings(p.string(), s, error));
    EXPECT_NE(error.find("文件过大"), std::string::npos) << error;
    fs::remove(p);
}

TEST(UpdateServerSettingsTest, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    const fs::path dir = fs::temp_directory_path() / ("updateserver-types-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A pipe nobody writes to: opening it to read would wait for a writer.
    const fs::path fifo = dir / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A link to an endless device.
    const fs::path zero = dir / "zero.ini";
    fs::create_symlink("/dev/zero", zero);
    // The directory itself is the third case.
    for (const fs::path& p : {fifo, zero, dir}) {
        std::promise<std::pair<bool, std::string>> result;
        auto loaded = result.get_future();
        // Loading runs on its own thread, so a load that blocks in open cannot hang the test.
        std::thread reader([&] {
            UpdateServerSettings s;
            std::string error;
            const bool ok = LoadUpdateServerSettings(p.string(), s, error);
            result.set_value({ok, error});
        });
        const bool returned = loaded.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!returned) {
            // A writer that comes and goes ends the reader's wait.
            const int fd = open(p.c_str(), O_WRONLY | O_NONBLOCK);
            // For the directory this open fails, and a negative fd is skipped.
            if (fd >= 0)
                close(fd);
        }
        // Joined before the asserts, since an ASSERT returns from the test and destroying a
        // joinable std::thread ends the program.
        reader.join();
        ASSERT_TRUE(returned) << p << ": the loading waited";
        const auto [ok, error] = loaded.get();
        EXPECT_FALSE(ok) << p;
        EXPECT_NE(error.find("无法读取更新服务器设置"), std::string::npos) << p << ": " << error;
    }
    fs::remove_all(dir);
}

TEST(Sha256Test, KnownDigest)
{
    const fs::path p = fs::temp_directory_path() / ("sha-" + std::to_string(getpid()));
    WriteFile(p, "abc");
    // This is the standard SHA-256 test vector for "abc", written in lowercase hex.
    EXPECT_EQ(Sha256OfFile(p.string()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    fs::remove(p);
    // A file that no longer exists gives an empty string.
    EXPECT_EQ(Sha256OfFile(p.string()), "");
}

}  // namespace
