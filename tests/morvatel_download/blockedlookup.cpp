/*
 * Stands in for getaddrinfo across the whole test program. A lookup of a name ending in kSuffix
 * adds one to g_entered, which wakes WaitEntered, then sleeps on the shared condition variable
 * until Release sets g_released, and then fails with EAI_AGAIN. Every other name goes to the next
 * getaddrinfo found by dlsym. A release stays in force until Arm runs again, so each test arms
 * first.
 */
#include "blockedlookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
int g_entered = 0;
bool g_released = false;

bool IsBlocked(const char* node)
{
    if (!node)
        return false;
    const size_t n = std::strlen(node), k = std::strlen(blockedlookup::kSuffix);
    // The n >= k guard keeps node + n - k inside the string. For "update.blocked.invalid" the
    // compare starts at the first dot.
    return n >= k && std::strcmp(node + n - k, blockedlookup::kSuffix) == 0;
}

}  // namespace

namespace blockedlookup {

void Arm()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entered = 0;
    g_released = false;
}

bool WaitEntered(int ms)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_entered > 0; });
}

void Release()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_released = true;
    }
    g_cv.notify_all();
}

}  // namespace blockedlookup

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res)
{
    if (IsBlocked(node)) {
        std::unique_lock<std::mutex> lock(g_mutex);
        ++g_entered;
        g_cv.notify_all();
        g_cv.wait(lock, [] { return g_released; });
        return EAI_AGAIN;
    }
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // The next definition is looked up once, on the first unblocked call; EAI_SYSTEM is returned
    // when none is found.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real ? real(node, service, hints, res) : EAI_SYSTEM;
}
