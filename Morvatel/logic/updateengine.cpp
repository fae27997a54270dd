/*
 * Runs one image transfer as a step machine. LoadFile reads and transforms the image on the
 * owner's thread. StartUpdate sends the start block and hands over to a worker whose Run loop
 * calls DoStep repeatedly; each call does one exchange or wait, chosen by block_.Step. Every end
 * path parks the worker and then calls End, which clears busy and raises the final event. A parked
 * worker stays alive until StartUpdate wakes it or StopUpdate stops and joins it. The status text
 * is shared under statusLock_ and parked_ under workerLock_, and a stop also interrupts the
 * sleeper so that pauses end early.
 */
#include "updateengine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "apppaths.h"
#include "morvateltexts.h"
#include "regularfile.h"

using namespace morvatel;

void CStopSleeper::Sleep(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate returns at once after an Interrupt, including one that came before the wait,
    // and it absorbs spurious wakes.
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return interrupted_; });
}

void CStopSleeper::Interrupt()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set under the mutex so that a sleeper between its predicate check and the
        // wait cannot miss the notify.
        interrupted_ = true;
    }
    wake_.notify_all();
}

void CStopSleeper::Rearm()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Without this call, every later Sleep would return immediately.
    interrupted_ = false;
}

int UpgradeProgress(uint64_t sent, uint64_t size)
{
    // 64 bits: 99 times a 32-bit offset does not fit 32 bits.
    return static_cast<int>(sent * 99 / size + 1);
}

CUpdateEngine::CUpdateEngine(UpdateKind kind, IUpdateDevice& dev, IUpdateSleeper* sleeper)
    : kind_(kind),
      dev_(dev),
      ownSleeper_(sleeper ? nullptr : std::make_unique<CStopSleeper>()),
      sleeper_(sleeper ? *sleeper : *ownSleeper_),
      keyFile_(AppInfoFile(kImageKeyFile))
{
}

// The worker is joined before the members it uses are destroyed.
CUpdateEngine::~CUpdateEngine() { StopUpdate(); }

std::string CUpdateEngine::StatusText() const
{
    std::lock_guard<std::mutex> lock(statusLock_);
    return status_;
}

void CUpdateEngine::SetStatus(const char* text)
{
    std::lock_guard<std::mutex> lock(statusLock_);
    status_ = text;
}

void CUpdateEngine::Notify(UpdateEventKind kind, int percent)
{
    if (!observer_)
        return;
    tUpdateEvent ev;
    ev.kind = kind;
    ev.percent = percent;
    ev.status = StatusText();
    ev.transfer = transfer_.load();
    observer_->OnUpdateEvent(ev);
}

bool CUpdateEngine::LoadFile(const std::string& path)
{
    if (busy_.load())
        return false;
    loadError_.clear();
    // Frees the image and zeroes size_ so that StartUpdate refuses to start.
    auto fail = [this] {
        image_.clear();
        image_.shrink_to_fit();
        size_ = 0;
        return false;
    };

    tImageCipherKey key;
    std::string badValue;
    if (!LoadImageCipherKey(keyFile_, key, badValue)) {
        char text[1024];
        std::snprintf(text, sizeof text, text::kUpgKeyMissing, keyFile_.c_str(), badValue.c_str());
        loadError_ = text;
        return fail();
    }

    // Only a regular file is opened, and the open does not wait: a FIFO
    // chosen as the image would hold it until a writer came.
    const int fd = OpenRegularFile(path.c_str(), O_RDONLY);
    if (fd < 0)
        return fail();
    // Closes the descriptor on every return after the open.
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A firmware image is always read as 0x6000 bytes. A shorter file is accepted and leaves the
    // zero-filled tail, because only device software requires got == size.
    uint64_t size = kFirmwareImageSize;
    if (kind_ == UpdateKind::DeviceSoftware) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return fail();
        const off_t length = st.st_size;
        // An empty image has nothing to send; a larger one than any adapter
        // holds is refused from its size, before anything is read.
        if (length <= 0)
            return fail();
        if (static_cast<uint64_t>(length) > kMaxDeviceImageBytes) {
            char text[1024];
            std::snprintf(text, sizeof text, text::kUpgImageTooLarge, path.c_str(),
                          static_cast<unsigned>(kMaxDeviceImageBytes / (1024 * 1024)));
            loadError_ = text;
            return fail();
        }
        size = static_cast<uint64_t>(length);
    }
    // At least 16 bytes, all zero, so that the header transform never reads
    // or writes past a short image.
    std::vector<uint8_t> buf(std::max<uint64_t>(size, kImageHeaderBytes), 0);
    uint64_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buf.data() + got, static_cast<std::size_t>(size - got));
        // A read interrupted by a signal is retried. A read of 0 bytes is end of file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail();
        if (n == 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    if (kind_ == UpdateKind::DeviceSoftware && got != size)
        return fail();
    // The transform works in place: source and destination are the same buffer.
    ApplyImageCipher(buf.data(), buf.data(), key);
    image_ = std::move(buf);
    // size_ is the logical length. The buffer may be larger, since it is at least 16 bytes.
    size_ = static_cast<uint32_t>(size);
    return true;
}

bool CUpdateEngine::StartUpdate()
{
    if (size_ == 0 || image_.empty() || busy_.load())
        return false;
    sent_ = 0;
    sum_ = 0;
    block_.Step = 1;
    tUpdateReply reply{};
    // The start block goes out synchronously with Step 1. Its result is ignored.
    dev_.TransmitUpdate(block_, reply, kUpgStartTimeoutMs);  // never judged
    SetStatus(text::kUpgPrepare);
    // The counter is raised before the worker runs, so every event of this transfer carries the
    // new number.
    transfer_.fetch_add(1);
    // Busy before the worker runs: its end clears it.
    busy_.store(true);
    StartUpdateThread();
    return true;
}

void CUpdateEngine::StartUpdateThread()
{
    // A worker from an earlier transfer is still parked rather than ended. Clearing parked_ and
    // notifying wakes it for the new transfer.
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(workerLock_);
            parked_ = false;
        }
        workerWake_.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(workerLock_);
        parked_ = false;
    }
    // A fresh worker needs stop_ clear, or Run would return at once.
    stop_.store(false);
    bool started = false;
    if (failNextWorker_) {
        failNextWorker_ = false;
    } else {
        try {
            worker_ = std::thread(&CUpdateEngine::Run, this);
            started = true;
        } catch (const std::system_error&) {
        }
    }
    if (!started) {
        if (observer_)
            observer_->ShowUpdateMessage(text::kUpgWorkerFailed);
        // The transfer ends here, so that the owner takes its connection back.
        End(UpdateEventKind::Aborted, text::kUpgAborted);
    }
}

void CUpdateEngine::StopUpdate()
{
    if (!worker_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(workerLock_);
        // stop_ is set under workerLock_ so that Run cannot test its predicate and then wait past
        // the notify.
        stop_.store(true);
    }
    workerWake_.notify_all();
    // Cuts a pause in progress short. The join still waits for any exchange that is running.
    sleeper_.Interrupt();
    worker_.join();
    stop_.store(false);
    {
        std::lock_guard<std::mutex> lock(workerLock_);
        parked_ = false;
    }
    // The flags are reset and the sleeper rearmed so that the next transfer's pauses and loop work
    // again.
    sleeper_.Rearm();
}

void CUpdateEngine::Run()
{
    // The lock is held except during DoStep, so Park and StopUpdate never wait for a long step.
    std::unique_lock<std::mutex> lock(workerLock_);
    while (!stop_.load()) {
        if (parked_) {
            workerWake_.wait(lock, [this] { return stop_.load() || !parked_; });
            continue;
        }
        lock.unlock();
        DoStep();
        lock.lock();
    }
}

void CUpdateEngine::Park()
{
    std::lock_guard<std::mutex> lock(workerLock_);
    // Only marks the flag. The worker stops at its next loop turn, after DoStep returns.
    parked_ = true;
}

void CUpdateEngine::End(UpdateEventKind kind, const char* text)
{
    // Step 0 marks no transfer. busy_ is cleared before Notify, so an observer handling the end
    // already finds IsBusy false.
    block_.Step = 0;
    SetStatus(text);
    busy_.store(false);
    Notify(kind);
}

bool CUpdateEngine::Exchange(int timeoutMs)
{
    tUpdateReply reply{};  // Status 0 unless the adapter answers
    const int r = dev_.TransmitUpdate(block_, reply, timeoutMs);
    // Success needs a result above 2 and a non-zero status. The zeroed reply makes an unanswered
    // call count as a refusal.
    return r > 2 && reply.Status != 0;
}

bool CUpdateEngine::WaitReenumeration()
{
    // The wait is 200 ms first, then up to 30 polls 50 ms apart, about 1.7 s in all. It returns
    // false when the adapter never reports status 1.
    sleeper_.Sleep(kReenumFirstWaitMs);
    for (int i = 0; i < kReenumPolls; ++i) {
        // A stop ends the wait as if the adapter were back.
        if (stop_.load())
            return true;
        if (dev_.GetStatus() == 1)
            return true;
        sleeper_.Sleep(kReenumPollPauseMs);
    }
    return false;
}

void CUpdateEngine::DoStep()
{
    switch (block_.Step) {
    case 1:
        // Firmware only pauses here. Device software closes the old connection if the adapter came
        // back, and tries to reopen in either case.
        if (kind_ == UpdateKind::Firmware) {
            sleeper_.Sleep(kFwPauseAfterStartMs);
        } else {
            if (WaitReenumeration()) {
                if (dev_.CloseDevice() == 0) {
                    Park();
                    End(UpdateEventKind::Aborted, text::kUpgAborted);
                    return;
                }
                sleeper_.Sleep(kSoftReopenPauseStartMs);
            }
            if (dev_.OpenDevice() == 0) {
                Park();
                End(UpdateEventKind::Aborted, text::kUpgAborted);
                return;
            }
        }
        SetStatus(text::kUpgStarted);
        Notify(UpdateEventKind::Started);
        block_.Step = 2;
        return;
    case 2:
        // The size block carries the image length in Value.
        block_.Value = size_;
        if (!Exchange(kUpgSizeTimeoutMs))
            break;
        Notify(UpdateEventKind::Progress, 1);
        SetStatus(text::kUpgDownloading);
        Notify(UpdateEventKind::Status);
        block_.Step = 3;
        return;
    case 3: {
        if (sent_ >= size_) {
            SetStatus(text::kUpgChecksum);
            block_.Step = 4;
            Notify(UpdateEventKind::Status);
            return;
        }
        // Chunks are at most 56 bytes, so 100 bytes go out as 56 then 44. The sum adds every byte
        // modulo 2^32. A refusal aborts the transfer, so no chunk is counted twice.
        const uint32_t len = std::min<uint32_t>(size_ - sent_, kUpgChunkBytes);
        block_.Value = sent_;
        block_.Len = static_cast<uint8_t>(len);
        // Only the chunk's bytes: the rest of Data keeps the previous chunk's.
        std::memcpy(block_.Data, image_.data() + sent_, len);
        for (uint32_t i = 0; i < len; ++i)
            sum_ += block_.Data[i];
        if (!Exchange(kUpgDataTimeoutMs))
            break;
        sent_ += len;
        Notify(UpdateEventKind::Progress, UpgradeProgress(sent_, size_));
        return;
    }
    case 4:
        // The checksum block carries the byte sum of the whole image.
        block_.Value = sum_;
        if (!Exchange(kUpgChecksumTimeoutMs))
            break;
        SetStatus(text::kUpgWaitReset);
        Notify(UpdateEventKind::Progress, 100);
        block_.Step = 5;
        return;
    case 5: {
        tUpdateReply reply{};
        dev_.TransmitUpdate(block_, reply, kUpgFinishTimeoutMs);  // never judged
        // Firmware ends after a 200 ms pause. Device software waits for the restart and then
        // reopens.
        if (kind_ == UpdateKind::Firmware) {
            sleeper_.Sleep(kFwPauseAfterFinishMs);
            Park();
            End(UpdateEventKind::Finished, text::kUpgFinished);
            return;
        }
        if (WaitReenumeration()) {
            if (dev_.CloseDevice() == 0) {
                Park();
                End(UpdateEventKind::RestartFailed, text::kUpgRestartFailed);
                return;
            }
            // Up to four 50 ms pauses, left early on a stop.
            for (int i = 0; i < kSoftReopenPausesFinish && !stop_.load(); ++i)
                sleeper_.Sleep(kSoftReopenPauseFinishMs);
        }
        const int opened = dev_.OpenDevice();
        // Park comes before End, so a StartUpdate triggered by the end event clears parked_ after
        // it has been set and does not leave the new transfer stalled.
        Park();
        if (opened != 0)
            End(UpdateEventKind::Finished, text::kUpgFinished);
        else
            End(UpdateEventKind::RestartFailed, text::kUpgRestartFailed);
        return;
    }
    default:
        // Never reached: the worker runs only with Step 1..5 and parks at each end.
        Park();
        return;
    }
    // A refused exchange in steps 2 to 4: nothing is retried.
    Park();
    // Aborted is reported with the step at which the refusal happened left unchanged in the status
    // text.
    End(UpdateEventKind::Aborted, text::kUpgAborted);
}
