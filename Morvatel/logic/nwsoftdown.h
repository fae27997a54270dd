// Downloads one file from the update server by FTP into a local file, on a
// worker thread of its own, and reports its phases as events.
//
// The remote update dialog owns two of these: "QXAppDown" for the product
// installer and "QXDevSoftDown" for the adapter's device software. Each
// event carries the downloader's number (so one window can tell two
// downloaders apart) and a copy of the status text of that moment, so the
// receiver never reads the text while the worker writes it.
//
// The transfer: passive mode with PASV, binary, no change of directory (SIZE
// and RETR name the whole remote path, sent as its GBK bytes), user and
// password given to the FTP client directly (never in a URL), proxies of the
// environment ignored, no retry. The size the server reports is the only
// measure of completeness: bytes beyond it are dropped, a transfer that ends
// before it fails. The file is written to "<local>.part" and renamed over
// the local path when complete, so a failed download leaves any earlier file
// untouched and never leaves a partial one.
//
// The size is taken only from the answer to SIZE, which must be "213", one
// blank and the decimal number alone; any other answer fails the download.
//
// Threads: StartDownload/Stop and the destructor are called by the owner;
// everything else runs on the worker, which calls the observer. Once Stop()
// (or the destructor) returns, the observer is never called again.
//
// A stop does not wait for the server: it shuts the transfer's connections
// down, which ends at once whatever wait of the FTP client is under way,
// including those that no wake-up reaches (the reply after the last byte, the
// answer to QUIT when the connection is closed).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "updateserver.h"

struct DownloadEvent {
    enum class Kind { Start, Progress, Failed, Finished, Status };
    Kind kind = Kind::Status;
    // Number of the downloader that raised it (CNwSoftDown::Id()).
    uint32_t downloaderId = 0;
    // Progress only: 0..100.
    int percent = 0;
    // The downloader's status text when the event was raised (UTF-8).
    std::string text;
};

class CNwSoftDown {
public:
    using Observer = std::function<void(const DownloadEvent&)>;

    enum State { kIdle = 0, kConnect = 1, kRead = 2, kDone = 3 };

    // Progress is reported once per slice of this many bytes.
    static constexpr uint32_t kSliceBytes = 1024;

    CNwSoftDown();
    // Stops and joins the worker: a running transfer is abandoned, its
    // partial file removed, and nothing is reported after this. It does not
    // wait for the server (not for a reply, nor for the goodbye of a finished
    // download), nor for a name lookup in progress.
    ~CNwSoftDown();
    CNwSoftDown(const CNwSoftDown&) = delete;
    CNwSoftDown& operator=(const CNwSoftDown&) = delete;

    // Stores the event receiver (may be empty: then nothing is reported),
    // the downloader's name and the server to use. Call before the first
    // start, from the owner's thread.
    void InitDownload(Observer observer, std::string name, UpdateServerSettings server);

    // Starts downloading `remoteName` (a path on the server, UTF-8, e.g.
    // "/USB_CAN_Adapter.qxa") into `localPath`. Both names are stored even
    // when busy; then false is returned and the running download goes on
    // (writing to the local path given last). Otherwise the state becomes
    // "connect", the status "准备下载软件", a Start event is raised and true
    // returned. A worker that cannot be started makes the download fail at
    // once (status "下载文件失败", Failed event) and returns false.
    bool StartDownload(const std::string& remoteName, const std::string& localPath);

    // Abandons a running download and ends the worker; the downloader can be
    // started again afterwards. No event is raised after it returns.
    void Stop();

    uint32_t Id() const { return id_; }
    const std::string& Name() const { return name_; }
    bool IsBusy() const { return busy_.load(); }
    State GetState() const { return static_cast<State>(state_.load()); }
    std::string GetStatusText() const;
    // Size the server announced for the current or last download.
    uint64_t AnnouncedSize() const { return announced_.load(); }
    uint64_t Received() const { return received_.load(); }

private:
    struct Transfer;

    void WorkerLoop();
    void RunDownload(const std::string& remoteName);
    void SetStatus(const std::string& text, bool announce);
    void Emit(DownloadEvent::Kind kind, int percent = 0);
    void Fail(const std::string& text);
    // Callbacks of the transfer (worker thread); false stops the transfer.
    bool OnReply(Transfer& t, const char* line, size_t n);
    bool OnData(Transfer& t, const char* data, size_t n);
    bool Refuse(Transfer& t, const char* text);

    const uint32_t id_;
    std::string name_;
    UpdateServerSettings server_;
    Observer observer_;

    mutable std::mutex mutex_;  // guards the names, the status text and the worker's wake-up
    std::condition_variable wake_;
    std::string remoteName_;
    std::string localPath_;
    std::string status_;
    bool jobPending_ = false;
    std::atomic<bool> stop_{false};

    std::atomic<bool> busy_{false};
    std::atomic<int> state_{kIdle};
    std::atomic<uint64_t> announced_{0};
    std::atomic<uint64_t> received_{0};

    // Set while a transfer runs, so Stop() can wake its network wait.
    std::mutex transferMutex_;
    Transfer* transfer_ = nullptr;

    // The FTP client's open sockets (control and data), opened and closed
    // through these so that a stop can shut them down, and none is opened
    // once a stop has begun.
    int OpenSocket(int family, int type, int protocol);
    int CloseSocket(int fd);
    std::mutex socketMutex_;
    std::vector<int> sockets_;

    std::thread worker_;
};

// Lower-case hexadecimal SHA-256 of a file's contents, or empty when the file
// cannot be read.
std::string Sha256OfFile(const std::string& path);
