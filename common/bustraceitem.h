// One row of the live trace: a CAN frame with its display texts.
//
// The texts are made once, by whoever produces the row (receive thread, send
// paths, demo program), through BuildTraceItem; the list only stamps Index and
// Time when the row is added (see CTraceStore). A row is a plain block of bytes
// (no heap), so copying it into the store never allocates.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "pexadrin.h"
#include "shorttext.h"

enum class TraceDirection : uint8_t {
    Received,  // "接收": a frame the adapter received from the bus
    Sent,      // "发送": a frame this program sent
};

struct CBUSTraceItem {
    ShortText<12> Index;     // row number "%d", written by the list
    ShortText<16> Time;      // "%02d:%02d:%02d:%03d" local time, written by the list
    ShortText<8> Direction;  // "接收" or "发送"
    ShortText<12> Id;        // "0x%08X"
    ShortText<12> Type;      // "标准帧" / "扩展帧"
    ShortText<12> Format;    // "数据帧" / "远程帧"
    ShortText<4> Dlc;        // shown length "%X", 0..8
    ShortText<28> Data;      // shown bytes, each "%02X" and one blank
    tCanMsg Msg{};           // the frame itself
    uint8_t Sent = 0;        // 1 for a sent frame (drawn in blue)

    // Columns of the trace list, in order: Index, Time, Direction, Id, Type,
    // Format, Dlc, Data.
    static constexpr int kTextCount = 8;
    // The text of column `column`; empty outside 0..kTextCount-1.
    std::string_view Text(int column) const noexcept;

    // Blanks the eight display texts (frame and flag stay).
    void ClearTexts() noexcept;
};

// Rows are copied by plain byte copies into the store: no heap behind them.
static_assert(std::is_trivially_copyable_v<CBUSTraceItem>);

// Number of data bytes a frame shows: the low four bits of DLC, at most 8.
inline int ShownLength(const tCanMsg& msg) noexcept
{
    const int n = msg.DLC & 0x0F;
    return n > 8 ? 8 : n;
}

// The one row builder: fills Direction to Data, Msg and Sent from a frame and
// clears Index and Time (the list writes them). A received frame counts as
// remote when RTR & 0x7F is non-zero (the adapter may set the top bit), a sent
// one when RTR is non-zero.
void BuildTraceItem(CBUSTraceItem& row, const tCanMsg& msg, TraceDirection dir) noexcept;

// Convenience form returning a fresh row.
CBUSTraceItem MakeTraceItem(const tCanMsg& msg, TraceDirection dir) noexcept;
