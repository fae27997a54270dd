#include "tracestore.h"

#include <ctime>

namespace tracestore_detail {

namespace {

void Put2(char* p, int v) noexcept
{
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

void StampLocalTime(ShortText<16>& time) noexcept
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);

    // Breaking the time down takes a process-wide lock in the C library; at
    // hundreds of thousands of rows a second most rows fall in the same second
    // as the previous one of their thread, so keep that second's fields.
    thread_local time_t cachedSecond = static_cast<time_t>(-1);
    thread_local int hour = 0, minute = 0, second = 0;
    if (now.tv_sec != cachedSecond) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
        cachedSecond = now.tv_sec;
    }
    const int ms = static_cast<int>(now.tv_nsec / 1000000);

    char* p = time.data();
    Put2(p, hour);
    p[2] = ':';
    Put2(p + 3, minute);
    p[5] = ':';
    Put2(p + 6, second);
    p[8] = ':';
    p[9] = static_cast<char>('0' + ms / 100);
    Put2(p + 10, ms % 100);
    time.set_size(12);
}

void WriteIndex(ShortText<12>& index, int value) noexcept
{
    char tmp[12];
    int n = 0;
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0)
        tmp[n++] = '-';
    char* p = index.data();
    for (int i = 0; i < n; ++i)
        p[i] = tmp[n - 1 - i];
    index.set_size(static_cast<std::size_t>(n));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept
{
    if (prefix.size() > text.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]);
        unsigned char b = static_cast<unsigned char>(prefix[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

}  // namespace tracestore_detail
