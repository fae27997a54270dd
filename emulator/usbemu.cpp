// Emulated USB-to-CAN adapter: the libusb 0.1 functions the device library
// calls, and the control interface of usbemu.h. One global state under one
// mutex; blocking reads wait on one condition variable that every change
// notifies. Timed events (marker frames, detach and re-attach) are applied
// lazily whenever any entry point runs, and waits end in time for the next one.
#include "usbemu.h"

#include <usb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The list head libusb 0.1 exports.
struct usb_bus *usb_busses = nullptr;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Commands go out on 0x01, and usb_bulk_read serves replies on 0x81 and the frame stream on 0x82.
// Each is compared with the endpoint argument masked to its low byte.
constexpr int kEpCommand = 0x01;
constexpr int kEpReply = 0x81;
constexpr int kEpStream = 0x82;
// packFrame fills 15 bytes per frame: the id little-endian in 4 bytes, then ide, rtr, dlc and 8
// data bytes. A stream packet carries at most 16 frames, so it is 2 + 240 + 1 = 243 bytes at most.
constexpr int kFrameBytes = 15;
constexpr int kFramesPerPacket = 16;
// The adapter hands its stream packets to the USB once a millisecond, at the
// start of each full-speed frame.
constexpr auto kUsbFrame = std::chrono::milliseconds(1);
// Means "nothing scheduled". nextEventLocked takes minima over these values, and waitLocked caps
// its wait so this value never reaches the condition variable.
constexpr auto kNever = Clock::time_point::max();

// One command the adapter received, with the steady-clock time it came.
struct LogEntry {
    Bytes bytes;
    // Nanoseconds since the steady clock's epoch, so it compares only with other steady-clock
    // readings.
    int64_t ns = 0;
};

// A reply the adapter sends later than at once.
struct LateReply {
    // queueReply never sets this earlier than the due time of the reply queued before it, so the
    // deque stays sorted and serviceLocked only needs to look at its front.
    Clock::time_point due;
    Bytes bytes;
};

// One emulated USB device. Its index in State::devs identifies it to handles, bus-list records and
// the control interface, and stays valid until a reset or clear bumps the era.
struct Device {
    int bus = 1;
    uint16_t vendor = USBEMU_VENDOR_ID;
    uint16_t product = USBEMU_PRODUCT_ID;
    bool attached = true;
    uint64_t enumeration = 1;  // bumped at every attach; handles of before die
    // Bit set of USBEMU_* fault flags, tested by the libusb entry points and by runCommand.
    unsigned faults = 0;

    // adapter state and settings
    int workMode = 0;
    uint32_t status0 = 0, esr = 0;
    uint32_t version0 = 0x00010002, version1 = 0x20260101;
    // Bytes kept of a 0x4C/0x4E reply, clamped to 0..10. A length of 0 means no reply at all.
    int queryLength = 10;
    // Indexed by the step byte 1..5, so element 0 is never read. Steps outside 1..5 are answered
    // as USBEMU_UPDATE_ACCEPT.
    int updateMode[6] = {};
    // One per coming command. Each replaces that command's computed reply, and an empty one
    // suppresses the reply.
    std::deque<Bytes> overrides;
    std::deque<int> replyDelays;  // ms, one per coming command
    int holdNext = 0;             // replies of coming commands to hold back
    std::deque<Bytes> held;       // held back until released or the next command
    // How long the adapter stays away after an accepted 0x80 step 1 or 5. A negative value means
    // it does not restart.
    int restartMs = 300;

    // endpoints
    std::deque<Bytes> replies;  // 0x81
    std::deque<LateReply> lateReplies;  // due in order
    std::deque<Bytes> stream;   // 0x82
    std::deque<LogEntry> log;   // the latest USBEMU_LOG_CAPACITY commands
    long logDropped = 0;        // older commands no longer held
    long streamReads = 0;
    // Counts every stream read since the last claim. runCommand ignores it; usb_bulk_read treats
    // the first read after a claim as the stale-data flush, and usbemu_wait_reader waits for the
    // second.
    long readsSinceClaim = 0;
    // The flush read counts this down. Detach resets it to 0.
    size_t staleOnClaim = 0;  // packets already queued when the interface was claimed
    int streamWaiters = 0;  // readers waiting with nothing to take

    // bit-rate detection
    int baudDelayMs = 100;
    uint8_t baudData0 = 0, baudTs1 = 12, baudTs2 = 3;
    uint16_t baudBrp = 3;
    Clock::time_point markerDue = kNever;

    // scheduled unplug / plug
    Clock::time_point detachAt = kNever;
    Clock::time_point attachAt = kNever;

    // traffic generator
    double fps = 0;
    // Bit 31 asks generatePacket for an extended frame even when the id fits 11 bits. parseIds can
    // set it; usbemu_set_traffic masks it away.
    std::vector<uint32_t> ids{0x123};
    size_t nextId = 0;
    long generated = 0;
    // Set by a claim; cleared by release, by closing a claimed handle and by detach. trafficActive
    // also needs fps != 0.
    bool trafficRunning = false;
    Clock::time_point trafficStart{};
    long trafficDone = 0;  // frames accounted since trafficStart
};

// What usb_open hands out, cast to usb_dev_handle*. It is live only while its era and enumeration
// still match the state and the device.
struct Handle {
    int dev = -1;
    uint64_t enumeration = 0;
    uint64_t era = 0;  // usbemu_reset generation
    bool claimed = false;
    bool closed = false;
    // A closed handle is freed only once this drops back to 0, so a read blocked on it still holds
    // valid memory when it wakes.
    int busy = 0;  // reads blocked on it
};

// What a usb_device record of a bus list maps to. Because the enumeration and era the record was
// built in are stored, usb_open on a record from before a replug or reset fails with ENODEV.
struct DeviceRef {
    int index;
    uint64_t enumeration;
    uint64_t era;
};

struct State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Device> devs;
    std::vector<std::unique_ptr<Handle>> handles;
    // Bumped by usbemu_reset and usbemu_clear_devices. Every handle and DeviceRef carrying an
    // older value is dead, because device indexes may now name other devices.
    uint64_t era = 1;

    // the bus lists handed out by usb_get_busses; old lists are kept alive
    // because a caller may still be walking them
    uint64_t topology = 1, builtTopology = 0;
    std::vector<std::unique_ptr<usb_bus>> busStore;
    std::vector<std::unique_ptr<struct usb_device>> devStore;
    // Cleared at every rebuild, so records of older lists, though still allocated, are no longer
    // found by usb_open or usb_device.
    std::map<const struct usb_device *, DeviceRef> devRefs;
    usb_bus *head = nullptr;

    // environment defaults
    int envAdapters = 1;
    double envFps = 0;
    std::vector<uint32_t> envIds{0x123};
    int envBaudMs = 100;
    int envRestartMs = 300;
};

// Never destroyed: a receive thread of a program that did not close its device
// may still be inside the emulator while the process exits.
State &S() {
    static State *s = [] {
        auto *st = new State;
        return st;
    }();
    return *s;
}

// Per thread, so usb_strerror returns the message of this thread's last failure.
thread_local char g_error[128] = "no error";

// Formats the message from strerror of the negated code and returns the code unchanged, so callers
// can write return fail(-EIO, "..."). The snprintf truncates messages longer than the buffer.
int fail(int code, const char *what) {
    std::snprintf(g_error, sizeof g_error, "usbemu: %s (%s)", what, std::strerror(-code));
    return code;
}

// Tokens are separated by commas, spaces or semicolons and read as hex, and a token that is not
// hex throughout is skipped. Example: "123, 1ABx;18FF0000x" gives 0x123, 0x800001AB and
// 0x18FF0000. The last id is above 0x7FF, so its x adds no flag.
std::vector<uint32_t> parseIds(const char *text) {
    std::vector<uint32_t> ids;
    if (!text) return ids;
    std::string s(text);
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ',' || s[i] == ' ' || s[i] == ';')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ',' && s[j] != ' ' && s[j] != ';') ++j;
        if (j > i) {
            std::string tok = s.substr(i, j - i);
            bool ext = false;
            // A trailing x or X marks an extended id, except in a two-character token starting
            // with 0, where the x is left as part of the token.
            if (!tok.empty() && (tok.back() == 'x' || tok.back() == 'X') && tok.size() > 1 &&
                !(tok.size() == 2 && tok[0] == '0')) {
                ext = true;
                tok.pop_back();
            }
            char *end = nullptr;
            unsigned long v = std::strtoul(tok.c_str(), &end, 16);
            if (end && *end == '\0') {
                uint32_t id = static_cast<uint32_t>(v & 0x1FFFFFFF);
                // Bit 31 lies outside the 29-bit id kept above, so it can carry the flag without
                // changing the id.
                if (ext && id <= 0x7FF) id |= 0x80000000u;  // marks "extended" below
                ids.push_back(id);
            }
        }
        i = j;
    }
    return ids;
}

// Each variable falls back to its default when unset. The adapter count is clamped to 0..16 and
// the rate to 0 or more; atoi and atof give 0 for text that is not a number.
void readEnvironment(State &s) {
    s.envAdapters = 1;
    if (const char *v = std::getenv("USBEMU_ADAPTERS")) s.envAdapters = std::clamp(std::atoi(v), 0, 16);
    s.envFps = 0;
    if (const char *v = std::getenv("USBEMU_TRAFFIC_FPS")) s.envFps = std::max(0.0, std::atof(v));
    s.envIds = parseIds(std::getenv("USBEMU_TRAFFIC_IDS"));
    if (s.envIds.empty()) s.envIds = {0x123};
    s.envBaudMs = 100;
    if (const char *v = std::getenv("USBEMU_BAUD_DETECT_MS")) s.envBaudMs = std::atoi(v);
    s.envRestartMs = 300;
    if (const char *v = std::getenv("USBEMU_RESTART_MS")) s.envRestartMs = std::atoi(v);
}

// Vendor and product keep the adapter's ids, and the bus is the only per-device argument. Other
// settings start at the Device defaults.
Device makeAdapter(const State &s, int bus) {
    Device d;
    d.bus = bus;
    d.fps = s.envFps;
    d.ids = s.envIds;
    d.baudDelayMs = s.envBaudMs;
    d.restartMs = s.envRestartMs;
    return d;
}

// Requires s.m held. It re-reads the environment and rebuilds the device list, and the era bump
// kills every handle and bus record made before.
void resetLocked(State &s) {
    readEnvironment(s);
    ++s.era;
    s.devs.clear();
    for (int i = 0; i < s.envAdapters; ++i) s.devs.push_back(makeAdapter(s, 1));
    // Closed handles nobody waits in can go; open ones stay (dead) so that a
    // late usb_close still finds them.
    std::erase_if(s.handles, [](const std::unique_ptr<Handle> &h) { return h->closed && h->busy == 0; });
    // The next usb_find_busses or usb_find_devices sees the change, rebuilds the lists and returns
    // 1.
    ++s.topology;
    s.cv.notify_all();
}

// Reads the environment only once, on the first call; later calls just return the state.
// usbemu_reset re-reads it.
State &Init() {
    State &s = S();
    static std::once_flag once;
    std::call_once(once, [&] {
        std::lock_guard lk(s.m);
        resetLocked(s);
    });
    return s;
}

bool validDev(const State &s, int dev) { return dev >= 0 && dev < static_cast<int>(s.devs.size()); }

bool isAdapter(const Device &d) { return d.vendor == USBEMU_VENDOR_ID && d.product == USBEMU_PRODUCT_ID; }

// A handle is dead once closed, after a reset or clear, or after its device detached. It stays
// dead after a re-attach, because attach bumps the enumeration.
bool live(const State &s, const Handle *h) {
    if (!h || h->closed || h->era != s.era || !validDev(s, h->dev)) return false;
    const Device &d = s.devs[h->dev];
    return d.attached && d.enumeration == h->enumeration;
}

// Compares pointer values only, so a pointer the state no longer owns yields null and is never
// dereferenced.
Handle *findHandle(State &s, usb_dev_handle *p) {
    auto *h = reinterpret_cast<Handle *>(p);
    for (auto &u : s.handles)
        if (u.get() == h) return h;
    return nullptr;
}

void packFrame(const usbemu_frame &f, uint8_t *out) {
    out[0] = static_cast<uint8_t>(f.id);
    out[1] = static_cast<uint8_t>(f.id >> 8);
    out[2] = static_cast<uint8_t>(f.id >> 16);
    out[3] = static_cast<uint8_t>(f.id >> 24);
    out[4] = f.ide;
    out[5] = f.rtr;
    out[6] = f.dlc;
    std::memcpy(out + 7, f.data, 8);
}

// Packet layout: a 2-byte little-endian count of frame bytes, the frames, then one check byte, the
// byte sum of the frames complemented. Example: one frame gives length bytes 0x0F, 0x00 and an
// 18-byte packet.
Bytes packetOfRaw(const uint8_t *frames15, int count) {
    Bytes p(2 + kFrameBytes * count + 1);
    const int len = kFrameBytes * count;
    p[0] = static_cast<uint8_t>(len);
    p[1] = static_cast<uint8_t>(len >> 8);
    uint8_t sum = 0;
    for (int i = 0; i < len; ++i) {
        p[2 + i] = frames15[i];
        sum = static_cast<uint8_t>(sum + frames15[i]);
    }
    p[2 + len] = static_cast<uint8_t>(sum ^ 0xFF);
    return p;
}

// Drops every queued reply, stream packet and pending command effect, and stops the generator. The
// log, settings and attachAt are left as they are, and detaching an already detached device
// changes nothing.
void detachLocked(State &s, Device &d) {
    if (!d.attached) return;
    d.attached = false;
    d.replies.clear();
    d.lateReplies.clear();
    d.stream.clear();
    d.staleOnClaim = 0;
    d.overrides.clear();
    d.replyDelays.clear();
    d.holdNext = 0;
    d.held.clear();
    d.markerDue = kNever;
    // Clearing this keeps serviceLocked from firing the same detach again.
    d.detachAt = kNever;
    d.trafficRunning = false;
    ++s.topology;
    s.cv.notify_all();
}

// Clears a pending attach even when already attached. A real re-attach bumps the enumeration, so
// handles and bus records of before stay dead, and it resets the work mode.
void attachLocked(State &s, Device &d) {
    d.attachAt = kNever;
    if (d.attached) return;
    d.attached = true;
    ++d.enumeration;
    d.workMode = 0;
    ++s.topology;
    s.cv.notify_all();
}

// The frame is marked by all-ones id, ide, rtr and dlc. The data carries data0, ts2, ts1 and brp
// high then low, read from the device when the marker fires.
Bytes markerPacket(const Device &d) {
    usbemu_frame f{};
    f.id = 0xFFFFFFFF;
    f.ide = f.rtr = f.dlc = 0xFF;
    f.data[0] = d.baudData0;
    f.data[1] = d.baudTs2;
    f.data[2] = d.baudTs1;
    f.data[3] = static_cast<uint8_t>(d.baudBrp >> 8);
    f.data[4] = static_cast<uint8_t>(d.baudBrp);
    f.data[5] = f.data[6] = f.data[7] = 0xFF;
    uint8_t raw[kFrameBytes];
    packFrame(f, raw);
    return packetOfRaw(raw, 1);
}

// Applies every timed event that is due.
void serviceLocked(State &s, Clock::time_point now) {
    // Detach is checked before attach. If both times passed since the last call, one pass does the
    // detach and then the re-attach with a new enumeration. Markers and late replies are released
    // only while attached.
    for (auto &d : s.devs) {
        if (d.detachAt <= now) {
            // Keeps a re-attach time that was scheduled together with this detach.
            const auto back = d.attachAt;
            detachLocked(s, d);
            d.attachAt = back;
        }
        if (!d.attached && d.attachAt <= now) attachLocked(s, d);
        if (d.attached && d.markerDue <= now) {
            d.markerDue = kNever;
            d.stream.push_back(markerPacket(d));
            s.cv.notify_all();
        }
        while (d.attached && !d.lateReplies.empty() && d.lateReplies.front().due <= now) {
            d.replies.push_back(std::move(d.lateReplies.front().bytes));
            d.lateReplies.pop_front();
            s.cv.notify_all();
        }
    }
}

// Uses the same conditions as serviceLocked, so waitLocked wakes no later than the next event it
// would apply.
Clock::time_point nextEventLocked(const State &s) {
    auto t = kNever;
    for (const auto &d : s.devs) {
        t = std::min(t, d.detachAt);
        if (!d.attached) t = std::min(t, d.attachAt);
        if (d.attached) t = std::min(t, d.markerDue);
        if (d.attached && !d.lateReplies.empty()) t = std::min(t, d.lateReplies.front().due);
    }
    return t;
}

// Example: afterMs 50 and goneMs 200 detach 50 ms from now and re-attach 250 ms from now. afterMs
// 0 or less detaches at once through the serviceLocked call. A negative goneMs leaves the device
// away until usbemu_attach.
void scheduleReplug(State &s, Device &d, int afterMs, int goneMs) {
    const auto now = Clock::now();
    d.detachAt = now + std::chrono::milliseconds(std::max(0, afterMs));
    d.attachAt = goneMs < 0 ? kNever : d.detachAt + std::chrono::milliseconds(goneMs);
    serviceLocked(s, now);
    s.cv.notify_all();
}

// --- traffic generator --------------------------------------------------

bool trafficActive(const Device &d) { return d.attached && d.trafficRunning && d.fps != 0; }

// Ids are used in turn. Each frame's data holds d.generated little-endian, so consecutive
// generated frames carry consecutive numbers across packets.
Bytes generatePacket(Device &d, int count) {
    uint8_t raw[kFrameBytes * kFramesPerPacket];
    for (int i = 0; i < count; ++i) {
        usbemu_frame f{};
        uint32_t id = d.ids.empty() ? 0x123 : d.ids[d.nextId++ % d.ids.size()];
        const bool forcedExt = (id & 0x80000000u) != 0;
        id &= 0x1FFFFFFF;
        f.id = id;
        // ide 4 marks an extended frame and 0 a standard one.
        f.ide = (forcedExt || id > 0x7FF) ? 4 : 0;
        f.rtr = 0;
        f.dlc = 8;
        uint64_t n = static_cast<uint64_t>(d.generated++);
        for (int b = 0; b < 8; ++b) f.data[b] = static_cast<uint8_t>(n >> (8 * b));
        packFrame(f, raw + kFrameBytes * i);
    }
    return packetOfRaw(raw, count);
}

// Frames the generator has ready for the next packet (0 when none), up to a
// packet's worth, and when it next will have some. The adapter gathers the
// frames it receives and hands them to the USB at each start of frame (every
// millisecond): a packet carries every frame received up to the last start of
// frame, 16 at most, and what does not fit goes in the next packet at once.
int trafficDue(Device &d, Clock::time_point now, Clock::time_point &next) {
    next = kNever;
    if (!trafficActive(d)) return 0;
    // A negative rate sends full packets whenever asked. The caller does not advance trafficDone
    // then, so there is no pacing.
    if (d.fps < 0) return kFramesPerPacket;
    // Example: with fps 1000, a read 3.5 ms after trafficStart gives frameNo 3 and target 3. With
    // trafficDone 0, three frames are due.
    const long frameNo = static_cast<long>((now - d.trafficStart) / kUsbFrame);  // the last start of frame
    const double sof = std::chrono::duration<double>(kUsbFrame * frameNo).count();
    long target = static_cast<long>(std::floor(sof * d.fps));
    long due = target - d.trafficDone;
    // An adapter nobody reads overflows: keep at most one second of backlog.
    const long cap = static_cast<long>(d.fps) + kFramesPerPacket;
    if (due > cap) {
        d.trafficDone = target - cap;
        due = cap;
    }
    // Frames beyond 16 stay due, so the next read gets them without waiting.
    if (due > 0) return static_cast<int>(std::min<long>(due, kFramesPerPacket));
    // The start of frame after the next frame is received, and never one
    // that has passed already.
    const double nextFrameAt = static_cast<double>(d.trafficDone + 1) / d.fps;
    // Rounds the time of receipt up to a whole start of frame and takes at least the next one.
    // waitLocked then gets a wake time strictly after now.
    const long nextNo = std::max(frameNo + 1, static_cast<long>(std::ceil(nextFrameAt / std::chrono::duration<double>(kUsbFrame).count())));
    next = d.trafficStart + kUsbFrame * nextNo;
    return 0;
}

// --- commands -------------------------------------------------------------

void releaseHeld(Device &d) {
    // Held replies are appended in the order they were held, behind anything already in the reply
    // queue, and skip any delay.
    while (!d.held.empty()) {
        d.replies.push_back(std::move(d.held.front()));
        d.held.pop_front();
    }
}

// Holding is checked before delaying. A held reply leaves replyDelays untouched, so a queued delay
// applies to the next reply that is not held.
void queueReply(Device &d, Bytes reply, Clock::time_point now) {
    if (d.holdNext > 0) {
        --d.holdNext;
        d.held.push_back(std::move(reply));
        return;
    }
    int delayMs = 0;
    if (!d.replyDelays.empty()) {
        delayMs = d.replyDelays.front();
        d.replyDelays.pop_front();
    }
    // A late reply also waits for any late one before it: the adapter
    // answers in order.
    if (delayMs > 0 || !d.lateReplies.empty()) {
        auto due = now + std::chrono::milliseconds(delayMs);
        if (!d.lateReplies.empty()) due = std::max(due, d.lateReplies.back().due);
        d.lateReplies.push_back(LateReply{due, std::move(reply)});
    } else {
        d.replies.push_back(std::move(reply));
    }
}

void logCommand(Device &d, const uint8_t *b, int size, Clock::time_point now) {
    // Once the log is full, the oldest entry goes and logDropped grows. This keeps overall indexes
    // fixed: command k sits at log[k - logDropped].
    if (d.log.size() >= USBEMU_LOG_CAPACITY) {
        d.log.pop_front();
        ++d.logDropped;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    d.log.push_back(LogEntry{Bytes(b, b + size), static_cast<int64_t>(ns)});
}

// Called with s.m held, and only with size > 0, because usb_bulk_write returns earlier for empty
// writes. Steps run in order: log, release held replies, compute the reply, apply an override,
// then queue.
void runCommand(State &s, Device &d, const uint8_t *b, int size) {
    const auto now = Clock::now();
    logCommand(d, b, size, now);
    releaseHeld(d);  // a held reply goes out before the next command's own
    const uint8_t cmd = size > 0 ? b[0] : 0;
    const uint8_t second = size > 1 ? b[1] : 0;

    // Default reply for a known or unknown command: the command byte followed by 0x01.
    Bytes reply{cmd, 0x01};
    bool answer = true;
    switch (cmd) {
    case 0x40:  // reset
        d.workMode = 0;
        d.markerDue = kNever;
        break;
    case 0x41:  // initial configuration: work mode at byte 15
        if (size >= 16) d.workMode = b[15];
        break;
    case 0x49:  // bus parameters: work mode at byte 2
        if (size >= 3) d.workMode = b[2];
        break;
    case 0x42:  // transmit
        // Only in work mode 1, and only for a full frame after the two leading bytes. The frame is
        // looped back onto the stream as a one-frame packet.
        if (d.workMode == 1 && size >= 2 + kFrameBytes) d.stream.push_back(packetOfRaw(b + 2, 1));
        break;
    case 0x48:  // bit-rate detection
        // A third byte of 1 starts detection; anything else, or a short command, cancels a pending
        // marker.
        if (size >= 3 && b[2] == 1)
            d.markerDue = d.baudDelayMs < 0 ? kNever : now + std::chrono::milliseconds(d.baudDelayMs);
        else
            d.markerDue = kNever;
        break;
    case 0x4C:
    case 0x4E: {
        const uint32_t w0 = cmd == 0x4C ? d.status0 : d.version0;
        const uint32_t w1 = cmd == 0x4C ? d.esr : d.version1;
        // Command byte, second byte, then two 32-bit words little-endian makes 10 bytes before the
        // cut. Example: queryLength 6 keeps both leading bytes and the whole first word.
        reply = {cmd, second};
        for (int i = 0; i < 4; ++i) reply.push_back(static_cast<uint8_t>(w0 >> (8 * i)));
        for (int i = 0; i < 4; ++i) reply.push_back(static_cast<uint8_t>(w1 >> (8 * i)));
        reply.resize(static_cast<size_t>(std::clamp(d.queryLength, 0, 10)));
        answer = !reply.empty();
        break;
    }
    case 0x80:
    case 0x81: {
        const uint8_t code = cmd == 0x80 ? 0x88 : 0x89;
        const uint8_t other = cmd == 0x80 ? 0x89 : 0x88;
        // Steps 0 and above 5 are always answered as accepted.
        const int mode = (second >= 1 && second <= 5) ? d.updateMode[second] : USBEMU_UPDATE_ACCEPT;
        switch (mode) {
        case USBEMU_UPDATE_REFUSE: reply = {code, second, 0}; break;
        case USBEMU_UPDATE_SILENT: answer = false; break;
        case USBEMU_UPDATE_WRONG_CODE: reply = {other, second, 1}; break;
        // The reply names the step after the one sent.
        case USBEMU_UPDATE_WRONG_STEP: reply = {code, static_cast<uint8_t>(second + 1), 1}; break;
        case USBEMU_UPDATE_SHORT: reply = {code, second}; break;
        default: reply = {code, second, 1}; break;
        }
        // The device software restarts the adapter after its start and finish
        // blocks: it goes away shortly after the reply and enumerates again.
        if (cmd == 0x80 && mode == USBEMU_UPDATE_ACCEPT && (second == 1 || second == 5) && d.restartMs >= 0) {
            d.detachAt = now + std::chrono::milliseconds(20);
            d.attachAt = d.detachAt + std::chrono::milliseconds(d.restartMs);
        }
        break;
    }
    default:
        break;
    }

    // An override replaces even a reply this command would not have sent. An empty override
    // suppresses the reply.
    if (!d.overrides.empty()) {
        reply = std::move(d.overrides.front());
        d.overrides.pop_front();
        answer = !reply.empty();
    }
    // USBEMU_SILENT drops every reply, overridden ones included.
    if (answer && !(d.faults & USBEMU_SILENT)) {
        queueReply(d, std::move(reply), now);
    } else {
        // The delay or hold was meant for this command.
        if (!d.replyDelays.empty()) d.replyDelays.pop_front();
        if (d.holdNext > 0) --d.holdNext;
    }
    s.cv.notify_all();
}

// --- bus lists -----------------------------------------------------------

void rebuildListsLocked(State &s) {
    // Builds fresh records only when the topology changed since the last build. Older records stay
    // in busStore and devStore for callers still walking them.
    if (s.builtTopology == s.topology) return;
    s.builtTopology = s.topology;
    s.devRefs.clear();
    // One bus per distinct bus number of the attached devices, in ascending order. Devices appear
    // within each bus in index order.
    std::vector<int> busNumbers;
    for (const auto &d : s.devs)
        if (d.attached) busNumbers.push_back(d.bus);
    std::sort(busNumbers.begin(), busNumbers.end());
    busNumbers.erase(std::unique(busNumbers.begin(), busNumbers.end()), busNumbers.end());

    usb_bus *prevBus = nullptr;
    s.head = nullptr;
    for (int busNo : busNumbers) {
        auto bus = std::make_unique<usb_bus>();
        std::memset(bus.get(), 0, sizeof(usb_bus));
        std::snprintf(bus->dirname, sizeof bus->dirname, "%03d", busNo);
        bus->location = static_cast<uint32_t>(busNo);
        struct usb_device *prevDev = nullptr;
        int devnum = 0;
        for (size_t i = 0; i < s.devs.size(); ++i) {
            const Device &d = s.devs[i];
            if (!d.attached || d.bus != busNo) continue;
            auto dev = std::make_unique<struct usb_device>();
            std::memset(dev.get(), 0, sizeof(struct usb_device));
            ++devnum;
            // Numbering starts at 2 on each bus, so the first device is "002" with devnum 2.
            std::snprintf(dev->filename, sizeof dev->filename, "%03d", devnum + 1);
            dev->bus = bus.get();
            dev->descriptor.bLength = USB_DT_DEVICE_SIZE;
            dev->descriptor.bDescriptorType = USB_DT_DEVICE;
            dev->descriptor.bcdUSB = 0x0200;
            dev->descriptor.bMaxPacketSize0 = 64;
            dev->descriptor.idVendor = d.vendor;
            dev->descriptor.idProduct = d.product;
            dev->descriptor.bNumConfigurations = 1;
            dev->devnum = static_cast<uint8_t>(devnum + 1);
            dev->prev = prevDev;
            if (prevDev)
                prevDev->next = dev.get();
            else
                bus->devices = dev.get();
            prevDev = dev.get();
            s.devRefs[dev.get()] = DeviceRef{static_cast<int>(i), d.enumeration, s.era};
            s.devStore.push_back(std::move(dev));
        }
        bus->prev = prevBus;
        if (prevBus)
            prevBus->next = bus.get();
        else
            s.head = bus.get();
        prevBus = bus.get();
        s.busStore.push_back(std::move(bus));
    }
    // Keeps the exported global in step with the head usb_get_busses returns.
    usb_busses = s.head;
}

// Waits until pred() holds, the handle dies, the deadline passes or `wake`
// comes (the caller has something of its own due then, e.g. the next
// generated frame), applying timed events meanwhile. The lock is held on
// return.
template <class Pred>
void waitLocked(State &s, std::unique_lock<std::mutex> &lk, Handle *h, Clock::time_point deadline, Pred pred,
                Clock::time_point wake = kNever) {
    // Timed events are applied on every round. A null or dead handle returns at once, and each
    // call leaves the lock held.
    for (;;) {
        serviceLocked(s, Clock::now());
        if (!live(s, h) || pred()) return;
        const auto now = Clock::now();
        if (now >= deadline || now >= wake) return;
        // Bounded, so that an endless read never hands time_point::max() to
        // the condition variable; the loop simply waits again.
        auto until = std::min({deadline, wake, nextEventLocked(s), now + std::chrono::seconds(10)});
        // An event already due but not cleared would put until at or before now; the short wait
        // keeps the loop from spinning without sleeping.
        if (until <= now) until = now + std::chrono::microseconds(100);
        s.cv.wait_until(lk, until);
    }
}

Clock::time_point deadlineOf(int timeoutMs) {
    // A negative timeout also waits without limit.
    if (timeoutMs <= 0) return kNever;  // libusb 0.1: 0 waits without limit
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

// ===== libusb 0.1 ===========================================================

extern "C" {

void usb_init(void) { Init(); }

void usb_set_debug(int) {}

// Returns 1 when the lists were rebuilt by this call and 0 when nothing changed. usb_find_devices
// behaves identically.
int usb_find_busses(void) {
    State &s = Init();
    std::lock_guard lk(s.m);
    serviceLocked(s, Clock::now());
    const bool changed = s.builtTopology != s.topology;
    rebuildListsLocked(s);
    return changed ? 1 : 0;
}

int usb_find_devices(void) {
    State &s = Init();
    std::lock_guard lk(s.m);
    serviceLocked(s, Clock::now());
    const bool changed = s.builtTopology != s.topology;
    rebuildListsLocked(s);
    return changed ? 1 : 0;
}

// Does not rebuild. It returns the lists of the last find call, which are null before the first
// one.
struct usb_bus *usb_get_busses(void) {
    State &s = Init();
    std::lock_guard lk(s.m);
    return s.head;
}

// Fails if the record is unknown or from an older era, if its device detached or re-enumerated
// since the list was built, or if USBEMU_FAIL_OPEN is set.
usb_dev_handle *usb_open(struct usb_device *dev) {
    State &s = Init();
    std::lock_guard lk(s.m);
    serviceLocked(s, Clock::now());
    auto it = s.devRefs.find(dev);
    if (it == s.devRefs.end() || it->second.era != s.era || !validDev(s, it->second.index)) {
        fail(-ENODEV, "no such device");
        return nullptr;
    }
    Device &d = s.devs[it->second.index];
    if (!d.attached || d.enumeration != it->second.enumeration) {
        fail(-ENODEV, "device gone");
        return nullptr;
    }
    if (d.faults & USBEMU_FAIL_OPEN) {
        fail(-EACCES, "open refused");
        return nullptr;
    }
    auto h = std::make_unique<Handle>();
    h->dev = it->second.index;
    h->enumeration = d.enumeration;
    h->era = s.era;
    Handle *raw = h.get();
    s.handles.push_back(std::move(h));
    return reinterpret_cast<usb_dev_handle *>(raw);
}

// Also closes dead handles, so a handle that outlived a detach or reset can still be released.
// USBEMU_FAIL_CLOSE applies only to live handles and leaves the handle open.
int usb_close(usb_dev_handle *dev) {
    State &s = Init();
    std::lock_guard lk(s.m);
    Handle *h = findHandle(s, dev);
    if (!h || h->closed) return fail(-EINVAL, "bad handle");
    if (live(s, h) && (s.devs[h->dev].faults & USBEMU_FAIL_CLOSE)) return fail(-EIO, "close failed");
    // Closing the claiming handle of a live device stops its generator.
    if (h->claimed && live(s, h)) s.devs[h->dev].trafficRunning = false;
    h->claimed = false;
    h->closed = true;
    // Freed now unless a read is blocked on it. That read frees it when it leaves usb_bulk_read.
    if (h->busy == 0) std::erase_if(s.handles, [h](const std::unique_ptr<Handle> &u) { return u.get() == h; });
    s.cv.notify_all();
    return 0;
}

int usb_set_configuration(usb_dev_handle *dev, int configuration) {
    State &s = Init();
    std::lock_guard lk(s.m);
    serviceLocked(s, Clock::now());
    Handle *h = findHandle(s, dev);
    if (!live(s, h)) return fail(-ENODEV, "device gone");
    if (s.devs[h->dev].faults & USBEMU_FAIL_SET_CONFIG) return fail(-EPIPE, "set configuration failed");
    if (configuration != 1) return fail(-EINVAL, "no such configuration");
    return 0;
}

// Only one live handle may claim a device. A claim restarts the generator clock, so frames become
// due only from now, and notes how many stale packets the flush read may take.
int usb_claim_interface(usb_dev_handle *dev, int interface) {
    State &s = Init();
    std::lock_guard lk(s.m);
    serviceLocked(s, Clock::now());
    Handle *h = findHandle(s, dev);
    if (!live(s, h)) return fail(-ENODEV, "device gone");
    Device &d = s.devs[h->dev];
    if (d.faults & USBEMU_FAIL_CLAIM) return fail(-EBUSY, "interface busy");
    if (interface != 0) return fail(-EINVAL, "no such interface");
    for (auto &o : s.handles)
        if (o.get() != h && o->claimed && live(s, o.get()) && o->dev == h->dev) return fail(-EBUSY, "interface busy");
    h->claimed = true;
    d.trafficRunning = true;
    d.readsSinceClaim = 0;
    d.staleOnClaim = d.stream.size();
    d.trafficStart = Clock::now();
    d.trafficDone = 0;
    s.cv.notify_all();
    return 0;
}

// Stops the generator but leaves queued stream packets in place.
int usb_release_interface(usb_dev_handle *dev, int interface) {
    State &s = Init();
    std::lock_guard lk(s.m);
    Handle *h = findHandle(s, dev);
    if (!live(s, h)) return fail(-ENODEV, "device gone");
    if (interface != 0 || !h->claimed) return fail(-EINVAL, "interface not claimed");
    h->claimed = false;
    s.devs[h->dev].trafficRunning = false;
    return 0;
}

// Ignores the timeout and never blocks. A USBEMU_WRITE_ZERO write reports 0 bytes without running
// the command; writes to other devices, and empty writes, report success and do nothing.
int usb_bulk_write(usb_dev_handle *dev, int ep, const char *bytes, int size, int /*timeout*/) {
    State &s = Init();
    std::lock_guard lk(s.m);
    serviceLocked(s, Clock::now());
    Handle *h = findHandle(s, dev);
    if (!live(s, h)) return fail(-ENODEV, "device gone");
    Device &d = s.devs[h->dev];
    if ((ep & 0xFF) != kEpCommand || size < 0 || (size > 0 && !bytes)) return fail(-EINVAL, "bad endpoint");
    if (d.faults & USBEMU_FAIL_WRITE) return fail(-EIO, "write failed");
    if (d.faults & USBEMU_WRITE_ZERO) return 0;
    if (!isAdapter(d) || size == 0) return size;
    runCommand(s, d, reinterpret_cast<const uint8_t *>(bytes), size);
    return size;
}

int usb_bulk_read(usb_dev_handle *dev, int ep, char *bytes, int size, int timeout) {
    State &s = Init();
    std::unique_lock lk(s.m);
    serviceLocked(s, Clock::now());
    Handle *h = findHandle(s, dev);
    const int endpoint = ep & 0xFF;
    // Counted before the liveness check, so reads on a handle that died by detach still show in
    // usbemu_stream_read_count.
    if (h && endpoint == kEpStream && h->era == s.era && validDev(s, h->dev)) ++s.devs[h->dev].streamReads;
    if (!live(s, h)) return fail(-ENODEV, "device gone");
    if (size < 0 || (size > 0 && !bytes)) return fail(-EINVAL, "bad buffer");
    if (endpoint != kEpReply && endpoint != kEpStream) return fail(-EINVAL, "bad endpoint");

    const auto deadline = deadlineOf(timeout);
    // Keeps the handle allocated while waits release the mutex, since a concurrent usb_close only
    // marks it closed.
    ++h->busy;
    Bytes packet;
    bool got = false;
    if (endpoint == kEpReply) {
        waitLocked(s, lk, h, deadline, [&] { return !s.devs[h->dev].replies.empty(); });
        if (live(s, h) && !s.devs[h->dev].replies.empty()) {
            Device &d = s.devs[h->dev];
            packet = std::move(d.replies.front());
            d.replies.pop_front();
            got = true;
        }
    } else if (++s.devs[h->dev].readsSinceClaim == 1 && h->claimed) {
        // The first read after a claim is the host's flush of stale data: it
        // gets only what was queued before the claim, so that nothing sent
        // after the open can fall into that window.
        s.cv.notify_all();
        Device &d = s.devs[h->dev];
        if (d.staleOnClaim > 0 && !d.stream.empty()) {
            --d.staleOnClaim;
            packet = std::move(d.stream.front());
            d.stream.pop_front();
            got = true;
        } else {
            // The predicate never holds, so this returns only at the deadline or when the handle
            // dies. With a timeout of 0, only the latter ends it.
            waitLocked(s, lk, h, deadline, [] { return false; });
        }
    } else {
        s.cv.notify_all();
        for (;;) {
            if (!live(s, h)) break;
            Device &d = s.devs[h->dev];
            // Queued packets (injected ones, loopback and markers) go out before generated ones.
            if (!d.stream.empty()) {
                packet = std::move(d.stream.front());
                d.stream.pop_front();
                got = true;
                s.cv.notify_all();  // someone may wait for the stream to drain
                break;
            }
            Clock::time_point next;
            const int due = trafficDue(d, Clock::now(), next);
            if (due > 0) {
                packet = generatePacket(d, due);
                // Only positive rates are paced; see trafficDue.
                if (d.fps > 0) d.trafficDone += due;
                got = true;
                break;
            }
            if (Clock::now() >= deadline) break;
            // Counted while blocked, so usbemu_wait_stream_idle can tell that a reader has caught
            // up.
            ++d.streamWaiters;
            s.cv.notify_all();
            // Until a packet is queued or the next generated frame is due;
            // a generator switched on or changed meanwhile brings that
            // moment forward.
            waitLocked(
                s, lk, h, deadline,
                [&] {
                    Device &dw = s.devs[h->dev];
                    Clock::time_point nextNow;
                    // nextNow earlier than next means the generator was switched on or changed,
                    // and its first frame comes sooner than this wait planned.
                    return !dw.stream.empty() || trafficDue(dw, Clock::now(), nextNow) > 0 || nextNow < next;
                },
                next);
            // After a reset or clear the old device is gone, and there is no counter left to
            // decrement.
            if (h->era == s.era && validDev(s, h->dev)) --s.devs[h->dev].streamWaiters;
            if (Clock::now() >= deadline) {
                // one last look: something may have arrived with the deadline
                if (!live(s, h)) break;
                Device &d2 = s.devs[h->dev];
                Clock::time_point n2;
                if (!d2.stream.empty() || trafficDue(d2, Clock::now(), n2) > 0) continue;
                break;
            }
        }
    }
    --h->busy;
    const bool alive = live(s, h);
    // The last reader on a closed handle frees it.
    if (h->closed && h->busy == 0)
        std::erase_if(s.handles, [h](const std::unique_ptr<Handle> &u) { return u.get() == h; });
    if (got) {
        // A reply is one short USB packet: a read asking for fewer bytes
        // overflows, and the packet is gone, as with the real library.
        if (endpoint == kEpReply && static_cast<int>(packet.size()) > size) return fail(-EOVERFLOW, "overflow");
        // A stream packet longer than size is cut: its remaining bytes are lost.
        const int n = std::min<int>(size, static_cast<int>(packet.size()));
        if (n > 0) std::memcpy(bytes, packet.data(), static_cast<size_t>(n));
        return n;
    }
    // A handle that died during the wait reports ENODEV even when the deadline also passed.
    if (!alive) return fail(-ENODEV, "device gone");
    return fail(-ETIMEDOUT, "timeout");
}

char *usb_strerror(void) { return g_error; }

// Finds the record of the current lists for the handle's device, enumeration and era. It returns
// null if the lists were not rebuilt since the open or the device no longer appears in them.
struct usb_device *usb_device(usb_dev_handle *dev) {
    State &s = Init();
    std::lock_guard lk(s.m);
    Handle *h = findHandle(s, dev);
    if (!h) return nullptr;
    for (auto &[p, ref] : s.devRefs)
        if (ref.index == h->dev && ref.enumeration == h->enumeration && ref.era == h->era)
            return const_cast<struct usb_device *>(p);
    return nullptr;
}

// ===== control interface ======================================================

void usbemu_reset(void) {
    // Re-reads the environment; the new era kills every open handle, and blocked reads wake and
    // fail with ENODEV.
    State &s = Init();
    std::lock_guard lk(s.m);
    resetLocked(s);
}

void usbemu_clear_devices(void) {
    State &s = Init();
    std::lock_guard lk(s.m);
    ++s.era;  // every device index becomes invalid, so do handles on them
    s.devs.clear();
    ++s.topology;
    s.cv.notify_all();
}

// The bus is clamped to 1..127 and the new index is returned. The device shows up in the lists
// after the next find call.
int usbemu_add_adapter(int bus) {
    State &s = Init();
    std::lock_guard lk(s.m);
    s.devs.push_back(makeAdapter(s, std::clamp(bus, 1, 127)));
    ++s.topology;
    return static_cast<int>(s.devs.size()) - 1;
}

// A device with other ids accepts writes but runs no commands, because usb_bulk_write checks
// isAdapter.
int usbemu_add_device(int bus, uint16_t vendor, uint16_t product) {
    State &s = Init();
    std::lock_guard lk(s.m);
    Device d = makeAdapter(s, std::clamp(bus, 1, 127));
    d.vendor = vendor;
    d.product = product;
    s.devs.push_back(std::move(d));
    ++s.topology;
    return static_cast<int>(s.devs.size()) - 1;
}

int usbemu_device_count(void) {
    State &s = Init();
    std::lock_guard lk(s.m);
    return static_cast<int>(s.devs.size());
}

// Locks, applies due events and checks the index; fallback is left empty in void functions. The
// lock is a unique_lock so the wait functions can wait on it.
#define WITH_DEV(dev, fallback)          \
    State &s = Init();                   \
    std::unique_lock lk(s.m);            \
    serviceLocked(s, Clock::now());      \
    if (!validDev(s, dev)) return fallback; \
    Device &d = s.devs[dev];             \
    (void)d

void usbemu_detach(int dev) {
    WITH_DEV(dev, );
    // Cancels a pending re-attach, so the device stays away until usbemu_attach or a new replug.
    d.attachAt = kNever;
    detachLocked(s, d);
}

void usbemu_attach(int dev) {
    WITH_DEV(dev, );
    // Cancels a pending detach. On an attached device that is all it does.
    d.detachAt = kNever;
    attachLocked(s, d);
}

void usbemu_replug(int dev, int after_ms, int gone_ms) {
    WITH_DEV(dev, );
    scheduleReplug(s, d, after_ms, gone_ms);
}

int usbemu_is_attached(int dev) {
    WITH_DEV(dev, 0);
    return d.attached ? 1 : 0;
}

// Counts live handles only, so closed ones and those of an earlier enumeration are left out.
int usbemu_open_count(int dev) {
    WITH_DEV(dev, 0);
    int n = 0;
    for (auto &h : s.handles)
        if (h->dev == dev && live(s, h.get())) ++n;
    return n;
}

int usbemu_is_claimed(int dev) {
    WITH_DEV(dev, 0);
    for (auto &h : s.handles)
        if (h->dev == dev && h->claimed && live(s, h.get())) return 1;
    return 0;
}

void usbemu_set_faults(int dev, unsigned faults) {
    WITH_DEV(dev, );
    d.faults = faults;
}

int usbemu_log_count(int dev) {
    WITH_DEV(dev, 0);
    // Includes commands already dropped from the log, so it counts every command since the last
    // clear.
    return static_cast<int>(d.logDropped + static_cast<long>(d.log.size()));
}

namespace {
const LogEntry *logEntry(const Device &d, int index) {
    // Example: with logDropped 5, index 7 is log[2], and index 3 is no longer held and gives null.
    const long held = static_cast<long>(index) - d.logDropped;
    if (index < 0 || held < 0 || held >= static_cast<long>(d.log.size())) return nullptr;
    return &d.log[static_cast<size_t>(held)];
}
}  // namespace

int usbemu_log_get(int dev, int index, uint8_t *buf, int size) {
    WITH_DEV(dev, -1);
    const LogEntry *e = logEntry(d, index);
    if (!e) return -1;
    const Bytes &c = e->bytes;
    if (buf && size > 0) std::memcpy(buf, c.data(), std::min<size_t>(c.size(), static_cast<size_t>(size)));
    // Returns the full command length even when buf is smaller or null, so a caller can size its
    // buffer first.
    return static_cast<int>(c.size());
}

int64_t usbemu_log_time_ns(int dev, int index) {
    WITH_DEV(dev, -1);
    const LogEntry *e = logEntry(d, index);
    return e ? e->ns : -1;
}

void usbemu_log_clear(int dev) {
    WITH_DEV(dev, );
    d.log.clear();
    d.logDropped = 0;
}

int usbemu_log_wait(int dev, int count, int timeout_ms) {
    WITH_DEV(dev, 0);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    // Waits for the total count, dropped commands included, and applies no timed events while
    // waiting. It returns 0 on timeout or when the device index no longer exists.
    return s.cv.wait_until(lk, deadline, [&] {
        return !validDev(s, dev) ||
               s.devs[dev].logDropped + static_cast<long>(s.devs[dev].log.size()) >= static_cast<long>(count);
    }) && validDev(s, dev) ? 1 : 0;
}

void usbemu_set_status(int dev, uint32_t word0, uint32_t esr) {
    WITH_DEV(dev, );
    d.status0 = word0;
    d.esr = esr;
}

void usbemu_set_version(int dev, uint32_t first, uint32_t second) {
    WITH_DEV(dev, );
    d.version0 = first;
    d.version1 = second;
}

void usbemu_set_query_reply_length(int dev, int length) {
    WITH_DEV(dev, );
    // Clamped here and again in runCommand.
    d.queryLength = std::clamp(length, 0, 10);
}

void usbemu_set_update_reply(int dev, int step, int mode) {
    WITH_DEV(dev, );
    // Step 0 sets all five steps at once; other steps outside 1..5 are ignored.
    if (step == 0) {
        for (int i = 1; i <= 5; ++i) d.updateMode[i] = mode;
    } else if (step >= 1 && step <= 5) {
        d.updateMode[step] = mode;
    }
}

void usbemu_override_next_reply(int dev, const uint8_t *bytes, int length) {
    WITH_DEV(dev, );
    if (length < 0 || (length > 0 && !bytes)) return;
    // An empty override is allowed and suppresses that command's reply.
    d.overrides.emplace_back(bytes, bytes + length);
}

void usbemu_delay_next_reply(int dev, int delay_ms) {
    WITH_DEV(dev, );
    // A delay of 0 still uses up one command's entry.
    d.replyDelays.push_back(std::max(0, delay_ms));
}

void usbemu_hold_next_reply(int dev) {
    WITH_DEV(dev, );
    // Each call holds back one more coming reply. The next command, or usbemu_release_replies,
    // sends them.
    ++d.holdNext;
}

void usbemu_release_replies(int dev) {
    WITH_DEV(dev, );
    // On a detached device, held replies stay until the next command.
    if (!d.attached) return;
    releaseHeld(d);
    s.cv.notify_all();
}

int usbemu_reply_count(int dev) {
    WITH_DEV(dev, 0);
    return static_cast<int>(d.replies.size());
}

void usbemu_push_reply(int dev, const uint8_t *bytes, int length) {
    WITH_DEV(dev, );
    if (!d.attached || length < 0 || (length > 0 && !bytes)) return;
    // Goes straight into the reply queue, ahead of any late replies still waiting.
    d.replies.emplace_back(bytes, bytes + length);
    s.cv.notify_all();
}

void usbemu_set_restart_ms(int dev, int gone_ms) {
    WITH_DEV(dev, );
    d.restartMs = gone_ms < 0 ? -1 : gone_ms;
}

int usbemu_work_mode(int dev) {
    WITH_DEV(dev, 0);
    return d.workMode;
}

int usbemu_build_packet(const usbemu_frame *frames, int count, uint8_t *out) {
    // out must hold 2 + 15 * count + 1 bytes after the clamp to 0..16, so 243 at most. The packet
    // size is returned.
    count = std::clamp(count, 0, kFramesPerPacket);
    uint8_t raw[kFrameBytes * kFramesPerPacket];
    for (int i = 0; i < count; ++i) packFrame(frames[i], raw + kFrameBytes * i);
    Bytes p = packetOfRaw(raw, count);
    std::memcpy(out, p.data(), p.size());
    return static_cast<int>(p.size());
}

void usbemu_inject_frames(int dev, const usbemu_frame *frames, int count) {
    WITH_DEV(dev, );
    if (!d.attached || !frames) return;
    // Splits into packets of up to 16 frames each: 40 frames make packets of 16, 16 and 8. A count
    // of 0 or less queues nothing.
    for (int i = 0; i < count; i += kFramesPerPacket) {
        const int n = std::min(kFramesPerPacket, count - i);
        uint8_t raw[kFrameBytes * kFramesPerPacket];
        for (int k = 0; k < n; ++k) packFrame(frames[i + k], raw + kFrameBytes * k);
        d.stream.push_back(packetOfRaw(raw, n));
    }
    s.cv.notify_all();
}

void usbemu_inject_packet(int dev, const uint8_t *bytes, int length) {
    WITH_DEV(dev, );
    if (!d.attached || length < 0 || (length > 0 && !bytes)) return;
    // Queued as given, without checking its length field or check byte.
    d.stream.emplace_back(bytes, bytes + length);
    s.cv.notify_all();
}

int usbemu_stream_pending(int dev) {
    WITH_DEV(dev, 0);
    return static_cast<int>(d.stream.size());
}

int usbemu_stream_wait_drained(int dev, int timeout_ms) {
    WITH_DEV(dev, 0);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    // Returns 1 also when the device index stops existing.
    return s.cv.wait_until(lk, deadline, [&] { return !validDev(s, dev) || s.devs[dev].stream.empty(); }) ? 1 : 0;
}

int usbemu_wait_stream_idle(int dev, int timeout_ms) {
    WITH_DEV(dev, 0);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    // Holds once the stream is empty and a reader is blocked waiting for more, that is, once a
    // reader has caught up.
    return s.cv.wait_until(lk, deadline, [&] {
        return !validDev(s, dev) || (s.devs[dev].stream.empty() && s.devs[dev].streamWaiters > 0);
    }) && validDev(s, dev)
               ? 1
               : 0;
}

long usbemu_stream_read_count(int dev) {
    WITH_DEV(dev, 0);
    return d.streamReads;
}

void usbemu_set_traffic(int dev, double fps, const uint32_t *ids, int count) {
    WITH_DEV(dev, );
    d.fps = fps;
    d.ids.clear();
    if (ids)
        for (int i = 0; i < count; ++i) d.ids.push_back(ids[i] & 0x1FFFFFFF);
    if (d.ids.empty()) d.ids.push_back(0x123);
    d.nextId = 0;
    // Restarts pacing from now. A rate of 0 stops generation and a negative one sends full
    // packets; trafficRunning is unchanged.
    d.trafficStart = Clock::now();
    d.trafficDone = 0;
    s.cv.notify_all();
}

int usbemu_wait_reader(int dev, int timeout_ms) {
    WITH_DEV(dev, 0);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    // The second stream read after a claim is the first one past the flush.
    return s.cv.wait_until(lk, deadline, [&] { return !validDev(s, dev) || s.devs[dev].readsSinceClaim >= 2; }) &&
                   validDev(s, dev)
               ? 1
               : 0;
}

long usbemu_traffic_count(int dev) {
    WITH_DEV(dev, 0);
    return d.generated;
}

void usbemu_set_baud_detect(int dev, int delay_ms, uint8_t data0, uint8_t ts1, uint8_t ts2, uint16_t brp) {
    WITH_DEV(dev, );
    // The delay takes effect at the next 0x48 start. The marker's bytes are read when it fires, so
    // changes made before then still show in it.
    d.baudDelayMs = delay_ms;
    d.baudData0 = data0;
    d.baudTs1 = ts1;
    d.baudTs2 = ts2;
    d.baudBrp = brp;
}

}  // extern "C"
