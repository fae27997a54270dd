/*
 * Fills a trace row's display texts from a CAN frame by converting to hex by hand into fixed
 * inline buffers, and maps column numbers to those texts; Index and Time are blanked for the list
 * to stamp.
 */
#include "bustraceitem.h"

#include "bustables.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

const char* DirectionName(TraceDirection dir) noexcept
{
    return dir == TraceDirection::Sent ? "发送" : "接收";
}

}  // namespace

std::string_view CBUSTraceItem::Text(int column) const noexcept
{
    switch (column) {
    case 0: return Index;
    case 1: return Time;
    case 2: return Direction;
    case 3: return Id;
    case 4: return Type;
    case 5: return Format;
    case 6: return Dlc;
    case 7: return Data;
    default: return {};
    }
}

void CBUSTraceItem::ClearTexts() noexcept
{
    Index.clear();
    Time.clear();
    Direction.clear();
    Id.clear();
    Type.clear();
    Format.clear();
    Dlc.clear();
    Data.clear();
}

void BuildTraceItem(CBUSTraceItem& row, const tCanMsg& msg, TraceDirection dir) noexcept
{
    row.Index.clear();
    row.Time.clear();
    row.Direction = DirectionName(dir);

    // "0x%08X" by hand: this runs for every frame of a busy bus.
    char* id = row.Id.data();
    id[0] = '0';
    id[1] = 'x';
    for (int i = 0; i < 8; ++i)
        id[2 + i] = kHexDigits[(msg.ID >> (28 - 4 * i)) & 0x0F];
    row.Id.set_size(10);

    row.Type = FrameTypeNames[msg.IDE != 0 ? 1 : 0];
    const bool remote = dir == TraceDirection::Sent ? msg.RTR != 0 : (msg.RTR & 0x7F) != 0;
    row.Format = FrameFormatNames[remote ? 1 : 0];

    const int n = ShownLength(msg);
    // n is at most 8, so the single hex digit is also the decimal length.
    row.Dlc.data()[0] = kHexDigits[n];
    row.Dlc.set_size(1);

    char* data = row.Data.data();
    for (int i = 0; i < n; ++i) {
        data[3 * i] = kHexDigits[msg.Data[i] >> 4];
        data[3 * i + 1] = kHexDigits[msg.Data[i] & 0x0F];
        data[3 * i + 2] = ' ';
    }
    // Each byte takes three characters including its trailing blank, so 8 bytes use 24 of the 28
    // characters and 0 bytes leave the text empty.
    row.Data.set_size(static_cast<std::size_t>(3 * n));

    row.Msg = msg;
    row.Sent = dir == TraceDirection::Sent ? 1 : 0;
}

CBUSTraceItem MakeTraceItem(const tCanMsg& msg, TraceDirection dir) noexcept
{
    CBUSTraceItem row;
    BuildTraceItem(row, msg, dir);
    return row;
}
