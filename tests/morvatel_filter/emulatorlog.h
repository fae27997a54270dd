// The commands the emulated adapter received, for the filter suites.
#pragma once

#include <cstdint>
#include <vector>

#include "usbemu.h"

// Every logged command of adapter 0 whose first byte is `code`, in order.
inline std::vector<std::vector<uint8_t>> CommandsOf(uint8_t code)
{
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < usbemu_log_count(0); ++i) {
        uint8_t buf[80];
        const int len = usbemu_log_get(0, i, buf, sizeof buf);
        if (len > 0 && buf[0] == code)
            out.emplace_back(buf, buf + len);
    }
    return out;
}
