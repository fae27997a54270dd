// Row stores behind the trace list and the bus error list.
//
// A store holds a fixed number of rows allocated once. Any thread may add; the
// list's display, its refresh timer and the save threads read. One mutex guards
// the count and the rows and is held for exactly one row copy (in or out), so
// a reader never sees a half-written row and Clear or a wrap can never leave
// the count and the rows disagreeing. GetCount reads an atomic and takes no
// lock: every row below the count it returns is completely stored.
//
// When the store is full the next row empties it and is stored in slot 0 with
// number 0 (the list starts over). Each Clear and each wrap bumps the
// generation, which tells a display that the rows it showed are gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "bustraceitem.h"
#include "buserritem.h"
#include "shorttext.h"

namespace tracestore_detail {
// Writes the local time "%02d:%02d:%02d:%03d" (hour, minute, second, ms).
void StampLocalTime(ShortText<16>& time) noexcept;
// Writes "%d" of a non-negative row number.
void WriteIndex(ShortText<12>& index, int value) noexcept;
// Byte-wise prefix test ignoring ASCII case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept;
}  // namespace tracestore_detail

// Row needs text members Index (ShortText<12>) and Time (ShortText<16>) and a
// ClearTexts() member.
template <class Row, int Capacity>
class CRowStore {
    static_assert(Capacity > 0);

public:
    static constexpr int kCapacity = Capacity;

    CRowStore() : rows_(std::make_unique<Row[]>(Capacity)) {}
    CRowStore(const CRowStore&) = delete;
    CRowStore& operator=(const CRowStore&) = delete;

    // Stamps Time and Index into the caller's row, stores a copy and returns
    // its slot (0..Capacity-1). *wrapped is set when this row emptied a full
    // store. Callable from any thread. The time is taken before the lock, so
    // two producers may store rows with times out of order.
    int AddItem(Row& row, bool* wrapped = nullptr) noexcept
    {
        tracestore_detail::StampLocalTime(row.Time);
        bool wrap = false;
        int slot;
        {
            std::lock_guard<std::mutex> guard(lock_);
            slot = count_.load(std::memory_order_relaxed);
            if (slot >= Capacity) {
                slot = 0;
                wrap = true;
                generation_.fetch_add(1);
            }
            tracestore_detail::WriteIndex(row.Index, slot);
            rows_[slot] = row;
            count_.store(slot + 1);
        }
        if (wrapped)
            *wrapped = wrap;
        return slot;
    }

    // Empties the store. Callable from any thread.
    void Clear() noexcept
    {
        std::lock_guard<std::mutex> guard(lock_);
        count_.store(0);
        generation_.fetch_add(1);
    }

    // Rows stored since creation, the last Clear or the last wrap.
    int GetCount() const noexcept { return count_.load(); }

    // Copies row `index` into `out` and returns the index; returns -1 and
    // leaves `out` untouched when index is outside 0..count-1.
    int GetItem(int index, Row& out) const noexcept
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index < 0 || index >= count_.load(std::memory_order_relaxed))
            return -1;
        out = rows_[index];
        return index;
    }

    // Calls fn(const Row&) on row `index` under the lock, without a copy;
    // returns false when the index is outside 0..count-1. fn must be short and
    // must not call back into the store.
    template <class Fn>
    bool VisitItem(int index, Fn&& fn) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index < 0 || index >= count_.load(std::memory_order_relaxed))
            return false;
        fn(static_cast<const Row&>(rows_[index]));
        return true;
    }

    // Blanks the texts of the stored rows (the count stays).
    void ResetItems() noexcept
    {
        const int n = GetCount();
        for (int i = 0; i < n; ++i) {
            std::lock_guard<std::mutex> guard(lock_);
            if (i < count_.load(std::memory_order_relaxed))
                rows_[i].ClearTexts();
        }
    }

    // Changes on every Clear and wrap.
    uint32_t Generation() const noexcept { return generation_.load(); }

    // Type-ahead search: the first row, from `start` on and wrapping from the
    // last row to row 0 until `start` again, whose Index text begins with
    // `prefix` (byte-wise, ASCII case ignored). A start outside 0..count-1
    // means row 0. Returns -1 when no row matches or the store is empty.
    int FindIndexPrefix(int start, std::string_view prefix) const noexcept
    {
        const int count = GetCount();
        if (count <= 0)
            return -1;
        if (start < 0 || start >= count)
            start = 0;
        int i = start;
        do {
            bool match = false;
            // One short lock per row keeps producers moving during a search.
            VisitItem(i, [&](const Row& r) {
                match = tracestore_detail::StartsWithNoCase(r.Index.view(), prefix);
            });
            if (match)
                return i;
            i = (i + 1 < count) ? i + 1 : 0;
        } while (i != start);
        return -1;
    }

private:
    mutable std::mutex lock_;
    std::unique_ptr<Row[]> rows_;
    std::atomic<int> count_{0};
    std::atomic<uint32_t> generation_{0};
};

// The live trace: 60,000 rows.
using CTraceStore = CRowStore<CBUSTraceItem, 60000>;
// The bus error list: 10,000 rows.
using CErrStore = CRowStore<CBUSErrItem, 10000>;
