#include "nwsoftdown.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "gbktext.h"
#include "regularfile.h"

namespace {

// Status texts, in the order a download shows them.
constexpr const char* kTextPrepare = "准备下载软件";
constexpr const char* kTextNetwork = "连接网络";
constexpr const char* kTextNetworkFailed = "连接网络失败";
constexpr const char* kTextServer = "连接服务器";
constexpr const char* kTextServerFailed = "连接服务器失败";
constexpr const char* kTextFile = "获取文件";
constexpr const char* kTextFileFailed = "获取文件失败";
constexpr const char* kTextDownloadFailed = "下载文件失败";
constexpr const char* kTextBegin = "软件下载开始";
constexpr const char* kTextData = "下载数据";
constexpr const char* kTextEnd = "软件下载结束";

// Bytes a server may send past the announced size before the transfer is cut
// (they are dropped either way; this only bounds the time spent on them).
constexpr uint64_t kExcessAllowance = 1024 * 1024;

std::atomic<uint32_t> g_nextId{1};

void GlobalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int ReplyCode(const char* line, size_t n)
{
    if (n < 3)
        return 0;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        code = code * 10 + (line[i] - '0');
    }
    // Only the last line of a reply ("213 ..." not "213-...") counts.
    if (n > 3 && line[3] != ' ')
        return 0;
    return code;
}

// The answer to SIZE: "213", one blank, the size in decimal digits and the
// end of the line; nothing else counts as a size.
bool ParseSizeReply(const char* line, size_t n, uint64_t& size)
{
    std::string_view s(line, n);
    if (s.size() >= 2 && s.substr(s.size() - 2) == "\r\n")
        s.remove_suffix(2);
    else if (!s.empty() && s.back() == '\n')
        s.remove_suffix(1);
    if (s.size() <= 4 || s.substr(0, 4) != "213 ")
        return false;
    s.remove_prefix(4);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    size = value;
    return true;
}

}  // namespace

struct CNwSoftDown::Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    FILE* part = nullptr;
    std::string partPath;

    bool loggedIn = false;
    bool sizeAsked = false;  // the last command sent was SIZE
    bool sizeKnown = false;
    bool opened = false;
    bool done = false;
    uint64_t dropped = 0;
    std::string failText;  // set by a callback that gave up

    ~Transfer()
    {
        if (part)
            std::fclose(part);
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }
};

CNwSoftDown::CNwSoftDown() : id_(g_nextId.fetch_add(1)) {}

CNwSoftDown::~CNwSoftDown()
{
    Stop();
}

void CNwSoftDown::InitDownload(Observer observer, std::string name, UpdateServerSettings server)
{
    observer_ = std::move(observer);
    name_ = std::move(name);
    server_ = std::move(server);
}

std::string CNwSoftDown::GetStatusText() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void CNwSoftDown::SetStatus(const std::string& text, bool announce)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = text;
    }
    if (announce)
        Emit(DownloadEvent::Kind::Status);
}

void CNwSoftDown::Emit(DownloadEvent::Kind kind, int percent)
{
    if (!observer_ || stop_.load())
        return;
    DownloadEvent ev;
    ev.kind = kind;
    ev.downloaderId = id_;
    ev.percent = percent;
    ev.text = GetStatusText();
    observer_(ev);
}

void CNwSoftDown::Fail(const std::string& text)
{
    SetStatus(text, true);
    state_ = kIdle;
    busy_ = false;
    Emit(DownloadEvent::Kind::Failed);
}

bool CNwSoftDown::StartDownload(const std::string& remoteName, const std::string& localPath)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        remoteName_ = remoteName;
        localPath_ = localPath;
    }
    if (busy_.load())
        return false;

    state_ = kConnect;
    busy_ = true;
    announced_ = 0;
    received_ = 0;
    SetStatus(kTextPrepare, false);
    Emit(DownloadEvent::Kind::Start);

    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobPending_ = true;
    }
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread([this] { WorkerLoop(); });
        } catch (const std::exception&) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobPending_ = false;
            }
            Fail(kTextDownloadFailed);
            return false;
        }
    }
    wake_.notify_one();
    return true;
}

void CNwSoftDown::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        jobPending_ = false;
    }
    wake_.notify_all();
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        if (transfer_)
            curl_multi_wakeup(transfer_->multi);
    }
    {
        // Whatever the FTP client waits for on a connection ends now.
        std::lock_guard<std::mutex> lock(socketMutex_);
        for (int fd : sockets_)
            shutdown(fd, SHUT_RDWR);
    }
    if (worker_.joinable())
        worker_.join();
    stop_ = false;
    busy_ = false;
    state_ = kIdle;
}

void CNwSoftDown::WorkerLoop()
{
    for (;;) {
        std::string remote;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_.load() || jobPending_; });
            if (stop_.load())
                return;
            jobPending_ = false;
            remote = remoteName_;
        }
        try {
            RunDownload(remote);
        } catch (const std::exception&) {
            // Nothing may escape the worker; whatever broke, the download failed.
            if (!stop_.load())
                Fail(kTextDownloadFailed);
        }
    }
}

void CNwSoftDown::RunDownload(const std::string& remoteName)
{
    GlobalInitOnce();
    SetStatus(kTextNetwork, true);

    // The callbacks' context outlives the transfer, whose clean-up may still
    // call them.
    struct Ctx {
        CNwSoftDown* self;
        Transfer* t;
    } ctx{this, nullptr};
    auto t = std::make_unique<Transfer>();
    ctx.t = t.get();
    t->easy = curl_easy_init();
    t->multi = curl_multi_init();
    if (!t->easy || !t->multi) {
        Fail(kTextNetworkFailed);
        return;
    }
    SetStatus(kTextServer, true);

    // The whole remote path goes into one path segment, every byte but the
    // unreserved ones escaped: with no change of directory the server then
    // sees exactly these GBK bytes in SIZE and RETR.
    const std::string gbkName = Utf8ToGbk(remoteName);
    char* escaped = curl_easy_escape(t->easy, gbkName.data(), static_cast<int>(gbkName.size()));
    if (!escaped) {
        Fail(kTextNetworkFailed);
        return;
    }
    const bool ipv6 = server_.host.find(':') != std::string::npos;
    std::string url = "ftp://" + (ipv6 ? "[" + server_.host + "]" : server_.host) + ":" +
                      std::to_string(server_.port) + "/" + escaped;
    curl_free(escaped);

    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_USERNAME, server_.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, server_.password.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(e, CURLOPT_FTP_USE_EPRT, 0L);
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, server_.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, (server_.replyTimeoutMs + 999) / 1000));
    // A server that trickles is as good as stalled: slower than the least
    // speed for the stall time fails the download.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, server_.minBytesPerSecond));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, server_.stallTimeoutMs / 1000));
    // A stop must not wait for a name lookup that does not answer: the
    // lookup's thread is left to end on its own.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);

    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(
        e, CURLOPT_OPENSOCKETFUNCTION, +[](void* p, curlsocktype, curl_sockaddr* a) -> curl_socket_t {
            return static_cast<CNwSoftDown*>(p)->OpenSocket(a->family, a->socktype, a->protocol);
        });
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(
        e, CURLOPT_CLOSESOCKETFUNCTION,
        +[](void* p, curl_socket_t fd) -> int { return static_cast<CNwSoftDown*>(p)->CloseSocket(fd); });

    // The commands sent are watched only to know which one a reply answers.
    // Verbose mode feeds this and nothing else: nothing is printed or kept,
    // so the password passes by unread.
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &ctx);
    curl_easy_setopt(
        e, CURLOPT_DEBUGFUNCTION, +[](CURL*, curl_infotype type, char* data, size_t n, void* p) -> int {
            if (type == CURLINFO_HEADER_OUT) {
                auto& c = *static_cast<Ctx*>(p);
                c.t->sizeAsked = n >= 5 && std::memcmp(data, "SIZE ", 5) == 0;
            }
            return 0;
        });
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);

    curl_easy_setopt(e, CURLOPT_HEADERDATA, &ctx);
    curl_easy_setopt(
        e, CURLOPT_HEADERFUNCTION, +[](char* line, size_t size, size_t n, void* p) -> size_t {
            auto& c = *static_cast<Ctx*>(p);
            return c.self->OnReply(*c.t, line, size * n) ? size * n : 0;
        });
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(
        e, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* p) -> size_t {
            auto& c = *static_cast<Ctx*>(p);
            return c.self->OnData(*c.t, data, size * n) ? size * n : 0;
        });

    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        transfer_ = t.get();
    }
    curl_multi_add_handle(t->multi, e);
    CURLcode result = CURLE_OK;
    int running = 1;
    while (!stop_.load()) {
        if (curl_multi_perform(t->multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (!running)
            break;
        curl_multi_poll(t->multi, nullptr, 0, 1000, nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(t->multi, &left)) {
        if (msg->msg == CURLMSG_DONE)
            result = msg->data.result;
    }
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        transfer_ = nullptr;
    }

    if (stop_.load()) {
        // Abandoned: the partial file goes without being synced first.
        if (t->part) {
            std::fclose(t->part);
            t->part = nullptr;
        }
        if (!t->partPath.empty())
            std::remove(t->partPath.c_str());
        return;
    }

    bool closedOk = true;
    if (t->part) {
        closedOk = std::fflush(t->part) == 0 && fsync(fileno(t->part)) == 0;
        closedOk = (std::fclose(t->part) == 0) && closedOk;
        t->part = nullptr;
    }

    std::string failText = t->failText;
    if (failText.empty() && !t->done) {
        if (result == CURLE_OK || t->opened)
            failText = kTextDownloadFailed;  // ended before the announced size, or an empty file
        else if (!t->loggedIn)
            failText = kTextServerFailed;
        else
            failText = kTextFileFailed;
    }
    if (failText.empty() && !closedOk)
        failText = kTextDownloadFailed;
    if (failText.empty()) {
        std::string target;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            target = localPath_;
        }
        if (std::rename(t->partPath.c_str(), target.c_str()) != 0)
            failText = kTextDownloadFailed;
    }
    if (!failText.empty()) {
        if (!t->partPath.empty())
            std::remove(t->partPath.c_str());
        Fail(failText);
        return;
    }
    SetStatus(kTextEnd, false);
    state_ = kIdle;
    busy_ = false;
    Emit(DownloadEvent::Kind::Finished);
}

bool CNwSoftDown::OnReply(Transfer& t, const char* line, size_t n)
{
    const int code = ReplyCode(line, n);
    if (code == 230 && !t.loggedIn) {
        t.loggedIn = true;
        SetStatus(kTextFile, true);
    } else if (code == 213 && t.sizeAsked && !t.sizeKnown) {
        // The answer to SIZE; a 213 to any other command says nothing of the file.
        uint64_t size = 0;
        if (!ParseSizeReply(line, n, size))
            return Refuse(t, kTextDownloadFailed);
        t.sizeKnown = true;
        announced_ = size;
    } else if ((code == 150 || code == 125) && !t.opened) {
        // The remote file is open and its data about to arrive.
        if (!t.sizeKnown || announced_.load() == 0 || announced_.load() > server_.maxFileBytes)
            return Refuse(t, kTextDownloadFailed);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            t.partPath = localPath_ + ".part";
        }
        // Only a regular file, opened without waiting: a FIFO left at this
        // name would hold the worker in the open.
        const int fd = OpenRegularFile(t.partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        t.part = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!t.part && fd >= 0)
            ::close(fd);
        if (!t.part) {
            t.partPath.clear();
            return Refuse(t, kTextDownloadFailed);
        }
        t.opened = true;
        received_ = 0;
        state_ = kRead;
        SetStatus(kTextBegin, false);
        Emit(DownloadEvent::Kind::Start);
    }
    return true;
}

bool CNwSoftDown::OnData(Transfer& t, const char* data, size_t n)
{
    if (!t.opened)
        return Refuse(t, kTextDownloadFailed);
    const uint64_t announced = announced_.load();
    uint64_t received = received_.load();
    const uint64_t take = std::min<uint64_t>(n, announced - received);
    if (take == 0) {
        // Past the announced size: dropped; a server that keeps sending is cut off.
        t.dropped += n;
        return t.dropped <= kExcessAllowance;
    }
    if (std::fwrite(data, 1, take, t.part) != take)
        return Refuse(t, kTextDownloadFailed);

    const uint64_t before = received;
    received += take;
    received_ = received;
    // One progress report per completed slice short of the end, as if the
    // data were read a slice at a time, then 100 at the end.
    for (uint64_t edge = (before / kSliceBytes + 1) * kSliceBytes; edge <= received && edge < announced;
         edge += kSliceBytes) {
        SetStatus(kTextData, false);
        Emit(DownloadEvent::Kind::Progress, static_cast<int>(edge * 100 / announced));
    }
    if (received == announced) {
        t.done = true;
        state_ = kDone;
        Emit(DownloadEvent::Kind::Progress, 100);
    }
    t.dropped += n - take;
    return t.dropped <= kExcessAllowance;
}

int CNwSoftDown::OpenSocket(int family, int type, int protocol)
{
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (stop_.load())
        return CURL_SOCKET_BAD;  // a stop has begun: nothing new to wait on
    const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0)
        sockets_.push_back(fd);
    return fd;
}

int CNwSoftDown::CloseSocket(int fd)
{
    // Closed under the lock, so a stop never shuts down a number reused since.
    std::lock_guard<std::mutex> lock(socketMutex_);
    sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), fd), sockets_.end());
    return close(fd);
}

bool CNwSoftDown::Refuse(Transfer& t, const char* text)
{
    if (t.failText.empty())
        t.failText = text;
    return false;
}

std::string Sha256OfFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    unsigned char buf[65536];
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        ok = EVP_DigestUpdate(ctx.get(), buf, n) == 1;
    ok = ok && !std::ferror(f);
    std::fclose(f);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}
