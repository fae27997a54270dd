// Row builder, row stores and type-ahead search, without any window.
#include "bustraceitem.h"
#include "buserritem.h"
#include "tracestore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds a zero-initialised frame. DLC is stored as given rather than taken from the data size, so
// a case can pair any length code with up to eight bytes. Any bytes past the eighth are dropped,
// and unused data bytes stay zero.
tCanMsg Frame(uint32_t id, uint8_t ide, uint8_t rtr, uint8_t dlc, std::vector<uint8_t> data = {})
{
    tCanMsg m{};
    m.ID = id;
    m.IDE = ide;
    m.RTR = rtr;
    m.DLC = dlc;
    for (std::size_t i = 0; i < data.size() && i < 8; ++i)
        m.Data[i] = data[i];
    return m;
}

// Fills all eight data bytes, so each case shows how many bytes the builder prints for its length
// code.
const std::vector<uint8_t> kEight{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// One input frame and direction, with the exact text expected in each column of the built row.
struct BuildCase {
    const char* name;
    tCanMsg msg;
    TraceDirection dir;
    const char* direction;
    const char* id;
    const char* type;
    const char* format;
    const char* dlc;
    const char* data;
};

// The table fixes these rules. Length codes 0x0C and 0x0F show 8 and print all eight bytes, while
// 0x10 keeps its low bits, shows 0 and prints nothing. A received RTR of 0x80 is a data frame, but
// 2 or 0x82 is remote, while a sent frame with any RTR bit is remote. Any non-zero IDE is
// extended. Data is written as two uppercase hex digits per shown byte, each followed by a space.
TEST(BuildTraceItem, TableOfFrames)
{
    const TraceDirection R = TraceDirection::Received;
    const TraceDirection S = TraceDirection::Sent;
    const BuildCase cases[] = {
        {"three bytes", Frame(0x123, 0, 0, 3, {0x11, 0x22, 0x33}), R, "接收", "0x00000123", "标准帧", "数据帧", "3",
         "11 22 33 "},
        {"length 0", Frame(0x7FF, 0, 0, 0, kEight), R, "接收", "0x000007FF", "标准帧", "数据帧", "0", ""},
        {"length code 0x0C shows 8", Frame(1, 0, 0, 0x0C, kEight), R, "接收", "0x00000001", "标准帧", "数据帧", "8",
         "01 23 45 67 89 AB CD EF "},
        {"length code 0x0F shows 8", Frame(1, 0, 0, 0x0F, kEight), R, "接收", "0x00000001", "标准帧", "数据帧", "8",
         "01 23 45 67 89 AB CD EF "},
        {"length code 0x10 keeps the low bits", Frame(1, 0, 0, 0x10, kEight), R, "接收", "0x00000001", "标准帧",
         "数据帧", "0", ""},
        {"received RTR 0x80 is a data frame", Frame(0x10, 0, 0x80, 1, {0xAA}), R, "接收", "0x00000010", "标准帧",
         "数据帧", "1", "AA "},
        {"received RTR 2 is remote", Frame(0x10, 0, 2, 0), R, "接收", "0x00000010", "标准帧", "远程帧", "0", ""},
        {"received RTR 0x82 is remote", Frame(0x10, 0, 0x82, 0), R, "接收", "0x00000010", "标准帧", "远程帧", "0", ""},
        {"IDE 4 is extended", Frame(0x1ABCDEF0, 4, 0, 2, {0, 0xFF}), R, "接收", "0x1ABCDEF0", "扩展帧", "数据帧", "2",
         "00 FF "},
        {"any non-zero IDE is extended", Frame(5, 1, 0, 0), R, "接收", "0x00000005", "扩展帧", "数据帧", "0", ""},
        {"rate marker outside detection", Frame(0xFFFFFFFF, 0xFF, 0xFF, 0xFF, {1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}), R,
         "接收", "0xFFFFFFFF", "扩展帧", "远程帧", "8", "01 02 03 04 05 FF FF FF "},
        {"sent extended remote, length 0", Frame(0x1FFFFFFF, 4, 2, 0), S, "发送", "0x1FFFFFFF", "扩展帧", "远程帧", "0",
         ""},
        {"sent frame with any RTR bit is remote", Frame(0, 0, 0x80, 0), S, "发送", "0x00000000", "标准帧", "远程帧",
         "0", ""},
        {"sent length code 0x0C", Frame(0x100, 0, 0, 0x0C, kEight), S, "发送", "0x00000100", "标准帧", "数据帧", "8",
         "01 23 45 67 89 AB CD EF "},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBUSTraceItem row;
        row.Index = "99";  // a reused row: the builder clears what the list writes
        row.Time = "01:02:03:004";
        BuildTraceItem(row, c.msg, c.dir);
        EXPECT_EQ(row.Direction, c.direction);
        EXPECT_EQ(row.Id, c.id);
        EXPECT_EQ(row.Type, c.type);
        EXPECT_EQ(row.Format, c.format);
        EXPECT_EQ(row.Dlc, c.dlc);
        EXPECT_EQ(row.Data, c.data);
        EXPECT_TRUE(row.Index.empty());
        EXPECT_TRUE(row.Time.empty());
        // Sent is 1 for the Sent direction and 0 for Received.
        EXPECT_EQ(row.Sent, c.dir == S ? 1 : 0);
        // The builder keeps the frame byte for byte, including data past the shown length and
        // out-of-range length codes.
        EXPECT_EQ(std::memcmp(&row.Msg, &c.msg, sizeof(tCanMsg)), 0);
    }
}

// A capacity of 8 holds 7 bytes plus the terminator. Each of these characters is 3 UTF-8 bytes, so
// the cut falls back to 6 bytes rather than keep part of a character.
TEST(ShortText, CutsLongTextAtACharacterBoundary)
{
    ShortText<8> t;
    t = "接收发送";  // 12 bytes; 7 fit, but only two whole characters
    EXPECT_EQ(t, "接收");
    t = "abcdefghij";
    EXPECT_EQ(t, "abcdefg");
    EXPECT_EQ(std::strlen(t.c_str()), 7u);
}

// The expected Index text of row n is its plain decimal number, e.g. 59999.
std::string IndexText(int n)
{
    return std::to_string(n);
}

// Numbering, wrap and Clear of a store of either kind.
template <class Store, class Row>
void CheckNumberingAndWrap()
{
    auto store = std::make_unique<Store>();
    const int cap = Store::kCapacity;
    Row row;
    // Starts true, so the check below sees AddItem write false for the first row.
    bool wrapped = true;
    // AddItem returns the slot it used and writes that number and the time into the caller's row.
    EXPECT_EQ(store->AddItem(row, &wrapped), 0);
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(row.Index, "0");  // the caller's row carries its number and time
    // The time has the form hh:mm:ss:mmm, as in 01:02:03:004.
    EXPECT_TRUE(std::regex_match(row.Time.str(), std::regex(R"(\d\d:\d\d:\d\d:\d\d\d)"))) << row.Time.str();

    // Adds rows until the store is exactly full, so the last row's Index is cap - 1.
    for (int i = 1; i < cap; ++i)
        store->AddItem(row);
    EXPECT_EQ(row.Index, IndexText(cap - 1));
    EXPECT_EQ(store->GetCount(), cap);
    Row last;
    EXPECT_EQ(store->GetItem(cap - 1, last), cap - 1);
    EXPECT_EQ(last.Index, IndexText(cap - 1));

    // Taken before the wrap, so the test can see that a wrap changes the generation.
    const uint32_t generation = store->Generation();
    EXPECT_EQ(store->AddItem(row, &wrapped), 0);  // the row after a full store starts over
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(row.Index, "0");
    // After a wrap the store starts again from one row rather than keeping older rows around it.
    EXPECT_EQ(store->GetCount(), 1);
    EXPECT_NE(store->Generation(), generation);
    EXPECT_EQ(store->GetItem(1, last), -1);  // the rows before the wrap are gone

    // Clear also resets the numbering: the next row added is numbered 0 again.
    store->AddItem(row);
    store->Clear();
    EXPECT_EQ(store->GetCount(), 0);
    EXPECT_EQ(store->AddItem(row), 0);
    EXPECT_EQ(row.Index, "0");
}

TEST(TraceStore, NumbersRowsWrapsAtSixtyThousandAndRestartsAfterClear)
{
    CheckNumberingAndWrap<CTraceStore, CBUSTraceItem>();
}

TEST(ErrStore, NumbersRowsWrapsAtTenThousandAndRestartsAfterClear)
{
    CheckNumberingAndWrap<CErrStore, CBUSErrItem>();
}

// GetItem returns the index it copied, or -1 for an index below 0 or at or past the count, and
// then leaves the output row unchanged.
TEST(TraceStore, GetItemCopiesOnlyRowsInside)
{
    auto store = std::make_unique<CTraceStore>();
    CBUSTraceItem row = MakeTraceItem(Frame(0x42, 0, 0, 1, {0x5A}), TraceDirection::Sent);
    store->AddItem(row);
    store->AddItem(row);

    CBUSTraceItem out;
    out.Id = "untouched";
    EXPECT_EQ(store->GetItem(-1, out), -1);
    EXPECT_EQ(store->GetItem(2, out), -1);  // index == count
    EXPECT_EQ(out.Id, "untouched");

    // The same row object was added twice, yet row 1 carries its own number, set by AddItem when
    // it was stored.
    EXPECT_EQ(store->GetItem(1, out), 1);
    EXPECT_EQ(out.Index, "1");
    EXPECT_EQ(out.Id, "0x00000042");
    EXPECT_EQ(out.Data, "5A ");
    EXPECT_EQ(out.Sent, 1);
}

// ResetItems empties the text columns but keeps each row's frame, and the row count stays the
// same.
TEST(TraceStore, ResetItemsBlanksTextsButKeepsRows)
{
    auto store = std::make_unique<CTraceStore>();
    CBUSTraceItem row = MakeTraceItem(Frame(7, 0, 0, 0), TraceDirection::Received);
    store->AddItem(row);
    store->ResetItems();
    CBUSTraceItem out;
    ASSERT_EQ(store->GetItem(0, out), 0);
    EXPECT_TRUE(out.Index.empty());
    EXPECT_TRUE(out.Direction.empty());
    EXPECT_EQ(out.Msg.ID, 7u);
    EXPECT_EQ(store->GetCount(), 1);
}

// One search: how many rows to add, where the search starts, the prefix to find and the row
// expected (-1 for none).
struct FindCase {
    const char* name;
    int rows;
    int start;
    const char* text;
    int expected;
};

// The added rows are numbered 0 to rows - 1, so the search matches against those Index texts.
template <class Store, class Row>
void CheckFind(const FindCase& c)
{
    SCOPED_TRACE(c.name);
    auto store = std::make_unique<Store>();
    Row row;
    for (int i = 0; i < c.rows; ++i)
        store->AddItem(row);
    EXPECT_EQ(store->FindIndexPrefix(c.start, c.text), c.expected);
}

// The search checks rows from start up to the end, then wraps to row 0. A start that is negative
// or at the count begins at row 0. For example, with 2000 rows, start 500 and prefix "12", rows
// 500 to 1199 have no match, so the result is 1200. With start 1999 and prefix "3", row 1999
// fails, the search wraps, and row 3 matches.
TEST(TraceStore, FindByRowNumberPrefix)
{
    const FindCase cases[] = {
        {"first at or after the start", 2000, 500, "12", 1200},
        {"wraps to the start of the list", 2000, 1999, "3", 3},
        {"the start row itself counts", 2000, 1200, "12", 1200},
        {"start at the count means row 0", 2000, 2000, "1", 1},
        {"negative start means row 0", 2000, -5, "0", 0},
        {"no row matches", 5, 0, "7", -1},
        {"longer than any number", 20, 0, "123456", -1},
        {"empty list", 0, 0, "1", -1},
    };
    for (const FindCase& c : cases)
        CheckFind<CTraceStore, CBUSTraceItem>(c);
}

// Rows 100 to 149 do not start with 9, and rows 90 to 99 lie before the start, so the search wraps
// and finds row 9.
TEST(ErrStore, FindWrapsWhenNoLaterRowMatches)
{
    CheckFind<CErrStore, CBUSErrItem>({"9 from row 100 of 150", 150, 100, "9", 9});
}

// True when the first text begins with the second, ignoring case. A prefix longer than the text
// never matches.
TEST(TraceStore, PrefixComparisonIgnoresCase)
{
    EXPECT_TRUE(tracestore_detail::StartsWithNoCase("AbCd", "aBc"));
    EXPECT_FALSE(tracestore_detail::StartsWithNoCase("Ab", "abc"));
    EXPECT_FALSE(tracestore_detail::StartsWithNoCase("12", "13"));
}

// Three producers, a reader that checks every row it copies, and (optionally)
// a thread that clears: every row below the count must be complete and carry
// its own slot number, whatever the interleaving. Without clearing, the store
// wraps several times under the producers.
void RunConcurrent(bool withClear)
{
    auto store = std::make_unique<CTraceStore>();
    constexpr int kPerProducer = 150000;
    std::atomic<bool> done{false};
    std::atomic<long> badRows{0};
    std::atomic<long> rowsRead{0};

    // Rebuilds the expected texts from the row's own frame, so a row whose texts and frame come
    // from different adds fails. Data[0] and Data[7] hold the low two bytes of the ID, so a mix of
    // frame bytes fails too. A time of 12 characters matches hh:mm:ss:mmm.
    auto consistent = [](const CBUSTraceItem& r, int slot) {
        const CBUSTraceItem expect = MakeTraceItem(r.Msg, r.Sent ? TraceDirection::Sent : TraceDirection::Received);
        return r.Index == std::to_string(slot) && r.Id == expect.Id.view() && r.Data == expect.Data.view() &&
               r.Dlc == expect.Dlc.view() && r.Time.size() == 12 && r.Msg.Data[0] == (r.Msg.ID & 0xFF) &&
               r.Msg.Data[7] == ((r.Msg.ID >> 8) & 0xFF);
    };

    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([&, p] {
            CBUSTraceItem row;
            for (int i = 0; i < kPerProducer; ++i) {
                // Producer number goes in bits 24 and up, the loop counter below, so every frame
                // differs. For example, producer 2 at i = 5 gives 0x02000005, with Data[0] 0x05
                // and Data[7] 0x00.
                const uint32_t id = static_cast<uint32_t>(p) << 24 | static_cast<uint32_t>(i);
                tCanMsg m = Frame(id, 4, 0, 8,
                                  {static_cast<uint8_t>(id), 1, 2, 3, 4, 5, 6, static_cast<uint8_t>(id >> 8)});
                // Producer 1 adds sent rows, so the Sent flag and direction text are checked under
                // contention too.
                BuildTraceItem(row, m, p == 1 ? TraceDirection::Sent : TraceDirection::Received);
                // The returned slot must lie within capacity and match the number AddItem wrote
                // into this producer's row.
                const int slot = store->AddItem(row);
                if (slot < 0 || slot >= CTraceStore::kCapacity || row.Index != std::to_string(slot))
                    ++badRows;
            }
        });
    }
    std::thread reader([&] {
        std::mt19937 rng(1);
        CBUSTraceItem out;
        while (!done) {
            const int count = store->GetCount();
            if (count < 0 || count > CTraceStore::kCapacity)
                ++badRows;
            if (count == 0)
                continue;
            // The store can shrink between GetCount and GetItem through a clear or a wrap. So only
            // a copy that returns the requested index counts as a read and is checked.
            const int index = static_cast<int>(rng() % static_cast<unsigned>(count));
            if (store->GetItem(index, out) == index) {
                ++rowsRead;
                if (!consistent(out, index))
                    ++badRows;
            }
        }
    });
    // Runs in both modes, but its loop body runs only when clearing is asked for; it then clears
    // about every 3 ms.
    std::thread clearer([&] {
        while (withClear && !done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            store->Clear();
        }
    });

    for (auto& t : producers)
        t.join();
    // Set only after all producers have joined, so the reader keeps checking through every add.
    done = true;
    reader.join();
    clearer.join();

    EXPECT_EQ(badRows.load(), 0);
    // Makes sure the reader really checked rows, so a zero bad count means something.
    EXPECT_GT(rowsRead.load(), 0);
    // Once all threads have stopped, every row below the final count must be whole.
    const int count = store->GetCount();
    CBUSTraceItem out;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(store->GetItem(i, out), i);
        ASSERT_TRUE(consistent(out, i)) << "row " << i;
    }
}

TEST(TraceStore, ConcurrentAddsAndReadsAcrossWraps)
{
    RunConcurrent(false);
}

TEST(TraceStore, ConcurrentAddsReadsAndClears)
{
    RunConcurrent(true);
}

}  // namespace
