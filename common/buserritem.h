// One row of the bus error list. Like the trace row it keeps its texts inline,
// so that adding it to the store never allocates.
#pragma once

#include <string_view>
#include <type_traits>

#include "shorttext.h"

struct CBUSErrItem {
    ShortText<12> Index;     // row number "%d", written by the list
    ShortText<16> Time;      // "%02d:%02d:%02d:%03d" local time, written by the list
    ShortText<32> ErrType;   // last-error-code text
    ShortText<16> ErrLevel;  // "总线关闭", "错误超限", "错误警告" or empty
    ShortText<64> ErrText;   // "接收错误计数：%d，发送错误计数：%d"

    // Columns of the error list, in order: Index, Time, ErrType, ErrLevel,
    // ErrText.
    static constexpr int kTextCount = 5;
    // The text of column `column`; empty outside 0..kTextCount-1.
    std::string_view Text(int column) const noexcept;

    // Blanks the five texts.
    void ClearTexts() noexcept;
};

static_assert(std::is_trivially_copyable_v<CBUSErrItem>);
