// The image-header transform, its key settings, the hex rows of the image
// view, and the update engines over a fake device and a recording sleeper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <sstream>

#include "imagehexrows.h"
#include "updatesupport.h"
#include "../filetargets.h"

namespace {

using Lines = std::vector<std::string>;

// ---- transform --------------------------------------------------------------

TEST(ImageCipher, PublishedTestVector)
{
    // A zeroed block is transformed in place, with the same buffer as input and output, and
    // compared against the fixed block below.
    uint8_t buf[16] = {};
    ApplyImageCipher(buf, buf, TestVectorKey());
    const uint8_t expected[16] = {0xD7, 0x23, 0x7F, 0xCE, 0x8C, 0xD0, 0x37, 0xA9,
                                  0x57, 0x49, 0xC1, 0xE6, 0x48, 0x00, 0x8A, 0xB6};
    EXPECT_EQ(0, std::memcmp(buf, expected, 16));
}

// Applying the transform to its own output gives back the plain block. A fresh call on the same
// input gives the first result again, so no state carries from one call to the next.
TEST(ImageCipher, TwiceRestoresAndStartsAfreshEveryCall)
{
    const std::vector<uint8_t> plain = PatternBytes(16);
    uint8_t once[16], twice[16], again[16];
    ApplyImageCipher(plain.data(), once, TestVectorKey());
    ApplyImageCipher(once, twice, TestVectorKey());
    ApplyImageCipher(plain.data(), again, TestVectorKey());
    EXPECT_NE(0, std::memcmp(once, plain.data(), 16));
    EXPECT_EQ(0, std::memcmp(twice, plain.data(), 16));
    EXPECT_EQ(0, std::memcmp(again, once, 16));
}

TEST(ImageCipherKey, ReadFromSettingsAndRefusedWhenMissingOrMalformed)
{
    UpdateTempDir dir;
    tImageCipherKey k;
    std::string bad;
    ASSERT_TRUE(LoadImageCipherKey(dir.KeyFile(), k, bad));
    EXPECT_EQ(k.Key, TestVectorKey().Key);
    EXPECT_EQ(k.Serial, TestVectorKey().Serial);
    EXPECT_EQ(k.Vector, TestVectorKey().Vector);

    struct Case {
        const char* key;
        const char* value;  // nullptr: the file has no such key
    } cases[] = {
        {"Serial", "4943576900"},      // wrong sum
        {"Vector", "656E45"},          // too short
        {"Key", "4D494B524F4EZZ00"},   // not hexadecimal
        {"Key", nullptr},
    };
    // Each case rewrites a fresh key file, replacing the named line with the bad value or dropping
    // it. The load must fail and report exactly that name.
    for (const Case& c : cases) {
        UpdateTempDir d;
        std::ifstream in(d.KeyFile());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        in.close();
        std::string out, line;
        std::istringstream lines(text);
        while (std::getline(lines, line)) {
            // rfind at position 0 tests whether the line starts with the key followed by an equals
            // sign.
            if (line.rfind(std::string(c.key) + "=", 0) == 0) {
                if (c.value)
                    out += std::string(c.key) + "=" + c.value + "\r\n";
                continue;
            }
            out += line + "\n";
        }
        // Opened in binary mode so the written line endings reach the file unchanged.
        std::ofstream(d.KeyFile(), std::ios::binary) << out;
        tImageCipherKey got = TestVectorKey();
        std::string which;
        EXPECT_FALSE(LoadImageCipherKey(d.KeyFile(), got, which)) << c.key;
        EXPECT_EQ(which, c.key);
    }
    // A missing settings file fails as well, and the reported name is Key.
    EXPECT_FALSE(LoadImageCipherKey(dir.KeyFile() + ".none", k, bad));
    EXPECT_EQ(bad, "Key");
}

// ---- hex rows ---------------------------------------------------------------------

TEST(HexRows, AddressesBytesAndAShortLastRow)
{
    std::vector<uint8_t> img(40);
    // Values counting up from 0xF0 wrap after 0xFF, so row 2 (bytes 32 to 39) holds 0x10 to 0x17.
    std::iota(img.begin(), img.end(), uint8_t{0xF0});
    // Rows round up: 40 bytes give 3 rows, 24576 bytes give 1536, and no bytes give 0.
    EXPECT_EQ(HexRowCount(40), 3u);
    EXPECT_EQ(HexRowCount(0), 0u);
    EXPECT_EQ(HexRowCount(24576), 1536u);
    // The address is the row number times 16, written as eight hex digits, so row 0x0FFFFFFF gives
    // FFFFFFF0.
    EXPECT_EQ(HexRowAddress(0), "00000000");
    EXPECT_EQ(HexRowAddress(2), "00000020");
    EXPECT_EQ(HexRowAddress(0x0FFFFFFF), "FFFFFFF0");
    EXPECT_EQ(HexRowData(img.data(), 40, 0), "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF");
    EXPECT_EQ(HexRowData(img.data(), 40, 2), "10 11 12 13 14 15 16 17");
    // A row past the end, or no image at all, gives an empty string.
    EXPECT_EQ(HexRowData(img.data(), 40, 3), "");
    EXPECT_EQ(HexRowData(nullptr, 0, 0), "");
}

// ---- engines -----------------------------------------------------------------------

class EngineTest : public ::testing::Test {
protected:
    // The log is shared by the fake device and the sleeper, so block sends and pauses appear in
    // one order. engine is declared last, so it is destroyed before the device, sleeper and
    // observer it uses.
    UpdateTempDir dir;
    UpdateLog log;
    FakeUpdateDevice dev{log};
    RecordingSleeper sleeper{log};
    RecordingObserver obs;
    std::unique_ptr<CUpdateEngine> engine;

    void Make(UpdateKind kind)
    {
        engine = std::make_unique<CUpdateEngine>(kind, dev, &sleeper);
        engine->SetKeyFile(dir.KeyFile());
        engine->SetNotifyWnd(&obs);
    }
    // Runs one whole transfer of `file`; returns the end event.
    tUpdateEvent Transfer(const std::vector<uint8_t>& file, int endNo = 1)
    {
        // endNo is the count of end events to wait for; a second transfer on the same engine
        // passes 2.
        const std::string path = dir.Write("image.bin", file);
        EXPECT_TRUE(engine->LoadFile(path));
        EXPECT_TRUE(engine->StartUpdate());
        EXPECT_TRUE(obs.WaitEnd(endNo));
        engine->StopUpdate();
        return obs.Events().back();
    }
};

// The expected log of a whole transfer that every block accepts.
Lines ExpectedLog(UpdateKind kind, const std::vector<uint8_t>& image)
{
    // Builds the log step by step. First comes the start block with a 100 ms time-out: firmware
    // then pauses 600 ms, while device software waits 200 ms, polls once, closes, pauses 100 ms
    // and opens. Next come the size block (3000 ms), one data block per 56 bytes carrying its
    // offset, and the checksum and finish blocks carrying the byte sum and the last length.
    // Finally firmware pauses 200 ms, while device software waits, closes, pauses four times for
    // 50 ms and opens.
    const uint32_t size = static_cast<uint32_t>(image.size());
    uint32_t sum = 0;
    for (uint8_t b : image) sum += b;
    // A size that divides by 56 keeps a full last chunk: 1000 gives 48, and 56 gives 56.
    const int lastLen = size % 56 ? size % 56 : 56;
    Lines l{TxLine(1, 0, 0, 100)};
    if (kind == UpdateKind::Firmware)
        l.push_back("sleep 600");
    else
        l.insert(l.end(), {"sleep 200", "status", "close", "sleep 100", "open"});
    l.push_back(TxLine(2, size, 0, 3000));
    for (uint32_t off = 0; off < size; off += 56)
        l.push_back(TxLine(3, off, static_cast<int>(std::min<uint32_t>(56, size - off)), 1000));
    l.push_back(TxLine(4, sum, lastLen, 1000));
    l.push_back(TxLine(5, sum, lastLen, 100));
    if (kind == UpdateKind::Firmware)
        l.push_back("sleep 200");
    else
        l.insert(l.end(), {"sleep 200", "status", "close", "sleep 50", "sleep 50", "sleep 50", "sleep 50", "open"});
    return l;
}

// sentBytes is the size of the image the engine sends. Firmware is always 24576 bytes, padding 100
// and cutting 30000. 24576 / 56 gives 438 full blocks and one of 48, so 439 data blocks.
struct ImageCase {
    const char* name;
    UpdateKind kind;
    std::size_t fileBytes;
    std::size_t sentBytes;
    int dataBlocks;
};

class ImageTable : public EngineTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageTable, ImageToTheExactBlockLog)
{
    const ImageCase c = GetParam();
    Make(c.kind);
    const std::vector<uint8_t> file = PatternBytes(c.fileBytes);
    const std::vector<uint8_t> image = ImageAsSent(file, c.sentBytes);
    const tUpdateEvent end = Transfer(file);
    EXPECT_EQ(end.kind, UpdateEventKind::Finished);
    EXPECT_EQ(end.status, "软件更新结束");
    EXPECT_EQ(log.Lines(), ExpectedLog(c.kind, image));
    ASSERT_EQ(engine->ImageSize(), c.sentBytes);
    EXPECT_EQ(0, std::memcmp(engine->Image(), image.data(), image.size()));

    // Each data block carries its chunk of the image as sent.
    const auto blocks = dev.Blocks();
    int data = 0;
    for (const tUpdatePacket& b : blocks) {
        if (b.Step != 3) continue;
        ++data;
        // A data block's Value is the offset of its chunk in the image.
        ASSERT_EQ(0, std::memcmp(b.Data, image.data() + b.Value, b.Len)) << "offset " << b.Value;
    }
    EXPECT_EQ(data, c.dataBlocks);
    // Only the fields a step names are written: a short last chunk leaves the
    // previous chunk's tail in Data, and the checksum and finish blocks carry
    // the last chunk.
    const tUpdatePacket& last = blocks[blocks.size() - 3];
    const tUpdatePacket& finish = blocks.back();
    ASSERT_EQ(last.Step, 3);
    // Take Soft1000: the last block has offset 952 and length 48, so Data bytes 48 to 55 still
    // hold image bytes 944 to 951 from the block at offset 896.
    if (last.Len < 56 && c.dataBlocks > 1) {
        const uint8_t* previous = image.data() + last.Value - 56;
        EXPECT_EQ(0, std::memcmp(last.Data + last.Len, previous + last.Len, 56 - last.Len));
    }
    EXPECT_EQ(0, std::memcmp(finish.Data, last.Data, 56));
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageTable,
    ::testing::Values(ImageCase{"Soft1000", UpdateKind::DeviceSoftware, 1000, 1000, 18},
                      ImageCase{"Soft56", UpdateKind::DeviceSoftware, 56, 56, 1},
                      ImageCase{"Soft10", UpdateKind::DeviceSoftware, 10, 10, 1},
                      ImageCase{"Fw100", UpdateKind::Firmware, 100, 24576, 439},
                      ImageCase{"Fw30000", UpdateKind::Firmware, 30000, 24576, 439}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, FirmwareChecksumOfAnAllFFImage)
{
    Make(UpdateKind::Firmware);
    // A file whose transformed header is FF: the transform of FF..FF, undone.
    std::vector<uint8_t> file(24576, 0xFF);
    ApplyImageCipher(file.data(), file.data(), TestVectorKey());
    // Loading transforms the header again, which restores FF, so all 24576 bytes sent are 0xFF:
    // 24576 * 255 = 6266880.
    Transfer(file);
    const auto blocks = dev.Blocks();
    EXPECT_EQ(blocks[blocks.size() - 2].Step, 4);
    const uint32_t sum = blocks[blocks.size() - 2].Value;  // a packed field: read by value
    EXPECT_EQ(sum, 6266880u);
}

TEST_F(EngineTest, EventsAndTextsOfAWholeTransfer)
{
    Make(UpdateKind::DeviceSoftware);
    EXPECT_EQ(engine->StatusText(), "");
    const std::string path = dir.Write("a.qxa", PatternBytes(112));
    ASSERT_TRUE(engine->LoadFile(path));
    // Hold the worker at its first pause to read the text the start leaves.
    sleeper.holdAt = 1;
    ASSERT_TRUE(engine->StartUpdate());
    EXPECT_TRUE(engine->IsBusy());
    EXPECT_EQ(engine->StatusText(), "准备更新软件");
    EXPECT_FALSE(engine->StartUpdate()) << "a second start while the first runs";
    EXPECT_FALSE(engine->LoadFile(path)) << "no load while busy";
    ASSERT_TRUE(sleeper.WaitHolding());
    sleeper.Interrupt();  // lets the worker go on; later pauses return at once
    ASSERT_TRUE(obs.WaitEnd());
    engine->StopUpdate();
    EXPECT_FALSE(engine->IsBusy());

    using K = UpdateEventKind;
    struct E {
        K kind;
        int percent;
        std::string status;
    };
    // 112 bytes make two data blocks, so progress goes to 50 and then 100, while the start and end
    // events carry percent 0.
    const std::vector<E> expected = {
        {K::Started, 0, "软件更新开始"},   {K::Progress, 1, "软件更新开始"},   {K::Status, 0, "下载数据"},
        {K::Progress, 50, "下载数据"},     {K::Progress, 100, "下载数据"},     {K::Status, 0, "下载校验"},
        {K::Progress, 100, "下载结束，等待复位。"}, {K::Finished, 0, "软件更新结束"},
    };
    const auto events = obs.Events();
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].percent, expected[i].percent) << i;
        EXPECT_EQ(events[i].status, expected[i].status) << i;
        // Every event carries the number of the transfer it belongs to.
        EXPECT_EQ(events[i].transfer, engine->TransferNumber()) << i;
    }
}

TEST(UpgradeProgress, SixtyFourBitsAndTheLastChunkGivesHundred)
{
    // The expectations match 99 times the offset divided by the size, rounded down, plus one: 56
    // of 24576 gives 0 + 1, and 0xF0000000 of 0xFFFFFFF0 gives 92 + 1.
    EXPECT_EQ(UpgradeProgress(56, 24576), 1);
    EXPECT_EQ(UpgradeProgress(24576, 24576), 100);
    // 99 times an offset above 43 MB overflows 32 bits.
    EXPECT_EQ(UpgradeProgress(0xF0000000u, 0xFFFFFFF0u), 93);
    EXPECT_EQ(UpgradeProgress(0xFFFFFFF0u, 0xFFFFFFF0u), 100);
}

// ---- refusals ------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    int step;      // the refused block's step
    int n;         // which block of that step (data: k)
    int result;    // the library's result
    int status;    // the reply's status
    int lastPercent;  // the last progress before the refusal; -1: none
};

class RefusalTable : public EngineTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTable, AbortsSendsNothingMoreAndTheSameImageGoesAgain)
{
    const RefusalCase c = GetParam();
    Make(UpdateKind::DeviceSoftware);
    bool refuse = true;
    // n counts the blocks of a step from 0, and {3, 1} is the answer that accepts.
    dev.answer = [&](const tUpdatePacket& b, int n) -> std::pair<int, int> {
        if (refuse && b.Step == c.step && n == c.n) return {c.result, c.status};
        return {3, 1};
    };
    const std::vector<uint8_t> file = PatternBytes(300);
    const tUpdateEvent end = Transfer(file);
    EXPECT_EQ(end.kind, UpdateEventKind::Aborted);
    EXPECT_EQ(end.status, "软件更新终止");
    EXPECT_EQ(engine->StatusText(), "软件更新终止");
    EXPECT_FALSE(engine->IsBusy());
    const auto first = dev.Blocks();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back().Step, c.step) << "nothing is sent after the refused block";
    const Lines lines = log.Lines();
    // The last log line is that block's send, so no pause or poll follows the refusal either.
    EXPECT_EQ(lines.back().rfind("tx " + std::to_string(c.step), 0), 0u) << lines.back();
    // Progress stays where it was.
    int lastPercent = -1;
    for (const auto& e : obs.Events())
        if (e.kind == UpdateEventKind::Progress) lastPercent = e.percent;
    EXPECT_EQ(lastPercent, c.lastPercent);

    // The image stays loaded: a second start sends it whole.
    refuse = false;
    // The lambda holds refuse by reference, so every block of the second transfer is accepted.
    // Clearing the recorded blocks leaves only that transfer's blocks.
    dev.blocks.clear();
    ASSERT_TRUE(engine->StartUpdate());
    ASSERT_TRUE(obs.WaitEnd(2));
    engine->StopUpdate();
    EXPECT_EQ(obs.Events().back().kind, UpdateEventKind::Finished);
    const auto second = dev.Blocks();
    std::vector<uint8_t> sent;
    for (const auto& b : second)
        if (b.Step == 3) sent.insert(sent.end(), b.Data, b.Data + b.Len);
    EXPECT_EQ(sent, ImageAsSent(file, 300));
}

// Refusing the third data block (n = 2) after 112 of 300 bytes leaves 37. A refused first data
// block leaves only the 1 reported before the data, and a refused size block comes before any
// progress.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTable,
    ::testing::Values(RefusalCase{"SizeStatusZero", 2, 0, 3, 0, -1},
                      RefusalCase{"SizeTimeout", 2, 0, 0, 1, -1},
                      RefusalCase{"DataBlock3StatusZero", 3, 2, 3, 0, 37},
                      RefusalCase{"DataBlock3WrongStepOrCode", 3, 2, 0, 1, 37},
                      RefusalCase{"DataBlock1ShortReply", 3, 0, 2, 1, 1},
                      RefusalCase{"ChecksumRefused", 4, 0, 3, 0, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- restarts of the device software -------------------------------------------------

struct RestartCase {
    // seenAtPoll is the status poll at which the fake device reports the adapter back. The results
    // are 1 for success and 0 for failure, as the table uses them.
    const char* name;
    int step;        // 1 or 5
    int seenAtPoll;  // 0: never
    bool stopInWait;
    int closeResult;
    int openResult;
    Lines tail;      // the log from the block of that step on
    UpdateEventKind end;
};

class RestartTable : public EngineTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartTable, WaitCloseAndOpen)
{
    const RestartCase c = GetParam();
    Make(UpdateKind::DeviceSoftware);
    // The fake device keeps these settings per step, so only the restart after this step's block
    // is changed.
    dev.seenAtPoll[c.step] = c.seenAtPoll;
    dev.closeResult[c.step] = c.closeResult;
    dev.openResult[c.step] = c.openResult;
    const std::string path = dir.Write("a.qxa", PatternBytes(20));
    ASSERT_TRUE(engine->LoadFile(path));
    // Sleeps are counted from 1. For step 1 the 200 ms pause is sleep 1 and the second 50 ms poll
    // pause is sleep 3. Step 5's wait follows step 1's 200 ms and 100 ms pauses, so its second
    // poll pause is 2 + 3.
    if (c.stopInWait) {
        // Hold the second poll pause of the wait (step 1's wait starts with
        // the first sleep; step 5's after the two sleeps of step 1).
        sleeper.holdAt = c.step == 1 ? 3 : 2 + 3;
    }
    ASSERT_TRUE(engine->StartUpdate());
    if (c.stopInWait) {
        ASSERT_TRUE(sleeper.WaitHolding());
        // The held pause ends only through the stop's interrupt: a stop that
        // did not wake it would never return.
        engine->StopUpdate();
    } else {
        ASSERT_TRUE(obs.WaitEnd());
        engine->StopUpdate();
        EXPECT_EQ(obs.Events().back().kind, c.end);
    }
    Lines lines = log.Lines();
    // from ends at the last send of that step, so the tail begins right after it.
    std::size_t from = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("tx " + std::to_string(c.step), 0) == 0) from = i;
    Lines tail(lines.begin() + static_cast<long>(from) + 1, lines.end());
    if (c.step == 1 && c.end != UpdateEventKind::Aborted)
        tail.resize(std::min(tail.size(), c.tail.size()));  // the rest of the transfer follows
    EXPECT_EQ(tail, c.tail);
}

// Waits 200 ms, then polls with 50 ms pauses in between, and the adapter is seen at the third
// poll.
const Lines kPolls3 = {"sleep 200", "status", "sleep 50", "status", "sleep 50", "status"};
Lines Join(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Thirty polls, each followed by a 50 ms pause, come after the first 200 ms, making 1700 ms in all
// before the open; no close is logged.
Lines NeverSeen()
{
    Lines l{"sleep 200"};
    for (int i = 0; i < 30; ++i) l.insert(l.end(), {"status", "sleep 50"});
    return l;
}
// Ends at the held pause, which is the second poll pause; the stop's close and open follow without
// any further poll.
const Lines kHeldAtPoll3 = {"sleep 200", "status", "sleep 50", "status", "sleep 50"};
// After the finish, the close is followed by four 50 ms pauses; after the start, it is followed by
// one pause of 100 ms.
const Lines kFinishPauses = {"sleep 50", "sleep 50", "sleep 50", "sleep 50"};

using K = UpdateEventKind;
// A failed close ends the restart without an open. Failures after the finish give RestartFailed
// and failures after the start give Aborted, while a stop inside the wait still closes and opens.
INSTANTIATE_TEST_SUITE_P(
    Restarts, RestartTable,
    ::testing::Values(
        RestartCase{"FinishSeenAtPoll3", 5, 3, false, 1, 1, Join(kPolls3, Join({"close"}, Join(kFinishPauses, {"open"}))), K::Finished},
        RestartCase{"FinishNeverSeenOpensAtOnce", 5, 0, false, 1, 1, Join(NeverSeen(), {"open"}), K::Finished},
        RestartCase{"FinishNeverSeenOpenFails", 5, 0, false, 1, 0, Join(NeverSeen(), {"open"}), K::RestartFailed},
        RestartCase{"FinishCloseFails", 5, 3, false, 0, 1, Join(kPolls3, {"close"}), K::RestartFailed},
        RestartCase{"FinishOpenFails", 5, 3, false, 1, 0, Join(kPolls3, Join({"close"}, Join(kFinishPauses, {"open"}))), K::RestartFailed},
        RestartCase{"FinishStopInWaitStillClosesAndOpens", 5, 0, true, 1, 1, Join(kHeldAtPoll3, {"close", "open"}), K::Finished},
        RestartCase{"FinishStopInWaitCloseFails", 5, 0, true, 0, 1, Join(kHeldAtPoll3, {"close"}), K::RestartFailed},
        RestartCase{"StartSeenAtPoll3", 1, 3, false, 1, 1, Join(kPolls3, {"close", "sleep 100", "open", TxLine(2, 20, 0, 3000)}), K::Finished},
        RestartCase{"StartNeverSeenOpensAtOnce", 1, 0, false, 1, 1, Join(NeverSeen(), {"open", TxLine(2, 20, 0, 3000)}), K::Finished},
        RestartCase{"StartCloseFailsAborts", 1, 3, false, 0, 1, Join(kPolls3, {"close"}), K::Aborted},
        RestartCase{"StartOpenFailsAborts", 1, 3, false, 1, 0, Join(kPolls3, {"close", "sleep 100", "open"}), K::Aborted},
        RestartCase{"StartStopInWaitStillClosesAndOpens", 1, 0, true, 1, 1, Join(kHeldAtPoll3, {"close", "sleep 100", "open"}), K::Finished}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- loading ---------------------------------------------------------------------------

TEST_F(EngineTest, LoadFailuresLeaveNoImage)
{
    Make(UpdateKind::DeviceSoftware);
    const std::string good = dir.Write("good.qxa", PatternBytes(100));
    ASSERT_TRUE(engine->LoadFile(good));
    // A failed load drops the image loaded before it, and a missing file leaves LoadError empty.
    EXPECT_FALSE(engine->LoadFile((dir.Dir() / "missing.qxa").string()));
    EXPECT_EQ(engine->ImageSize(), 0u);
    EXPECT_EQ(engine->Image(), nullptr);
    EXPECT_EQ(engine->LoadError(), "");
    EXPECT_FALSE(engine->StartUpdate());
    EXPECT_FALSE(engine->LoadFile(dir.Dir().string())) << "a folder is no image";
    EXPECT_TRUE(dev.Blocks().empty());
    // Nor is a FIFO, a socket or a device; none of them is waited on.
    const auto odd = filetargets::MakeOddTargets((dir.Dir() / "odd").string(), "img.qxa");
    // Each odd target's load runs bounded, so a load that blocks fails the expectation instead of
    // hanging the test; FifosOf passes along the FIFOs among the targets.
    filetargets::BoundedRuns runs(filetargets::FifosOf(odd));
    for (const filetargets::OddTarget& t : odd) {
        SCOPED_TRACE(t.what);
        // The good image is loaded first, so an ImageSize of 0 shows that the odd target's load
        // dropped it.
        ASSERT_TRUE(engine->LoadFile(good));
        bool loaded = true;
        EXPECT_TRUE(runs.Run([&] { loaded = engine->LoadFile(t.path); })) << "the load did not end";
        EXPECT_FALSE(loaded);
        EXPECT_EQ(engine->ImageSize(), 0u);
    }

    ASSERT_TRUE(engine->LoadFile(good));
    EXPECT_FALSE(engine->LoadFile(dir.Write("empty.qxa", {}))) << "an empty image has nothing to send";
    EXPECT_EQ(engine->ImageSize(), 0u);

    // Key settings missing: a clear text naming the file and the value.
    engine->SetKeyFile((dir.Dir() / "nokey.ini").string());
    EXPECT_FALSE(engine->LoadFile(good));
    EXPECT_NE(engine->LoadError().find("nokey.ini"), std::string::npos) << engine->LoadError();
    EXPECT_NE(engine->LoadError().find("Key"), std::string::npos);
    EXPECT_EQ(engine->ImageSize(), 0u);
}

TEST_F(EngineTest, ShortDeviceSoftwareFileIsTransformedInAZeroedHeader)
{
    Make(UpdateKind::DeviceSoftware);
    // A 3-byte file keeps its size: its bytes are transformed as part of a zeroed 16-byte header,
    // and only 3 are sent.
    const std::vector<uint8_t> file = {1, 2, 3};
    ASSERT_TRUE(engine->LoadFile(dir.Write("short.qxa", file)));
    ASSERT_EQ(engine->ImageSize(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(engine->Image(), engine->Image() + 3), ImageAsSent(file, 3));
}

TEST_F(EngineTest, FirmwareImageIsAlways24576BytesAndBytesPast16Unchanged)
{
    Make(UpdateKind::Firmware);
    const std::vector<uint8_t> file = PatternBytes(100);
    ASSERT_TRUE(engine->LoadFile(dir.Write("f.qxf", file)));
    // A 100-byte file is padded with zeros to 24576 bytes, and only its first 16 bytes are
    // transformed.
    ASSERT_EQ(engine->ImageSize(), 24576u);
    const uint8_t* img = engine->Image();
    EXPECT_EQ(0, std::memcmp(img + 16, file.data() + 16, 84));
    EXPECT_TRUE(std::all_of(img + 100, img + 24576, [](uint8_t b) { return b == 0; }));
}

TEST_F(EngineTest, AWorkerThatCannotStartEndsTheTransferAsAborted)
{
    Make(UpdateKind::Firmware);
    ASSERT_TRUE(engine->LoadFile(dir.Write("f.qxf", PatternBytes(100))));
    // StartUpdate still returns true. The failure shows as one message and one Aborted event, with
    // the start block already sent.
    engine->FailNextWorkerStartForTesting();
    EXPECT_TRUE(engine->StartUpdate());
    EXPECT_EQ(obs.messages, std::vector<std::string>{"无法创建读取状态线程！"});
    const auto events = obs.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, UpdateEventKind::Aborted);
    EXPECT_EQ(events[0].status, "软件更新终止");
    EXPECT_FALSE(engine->IsBusy());
    // Nothing but the start block went out; a later start works.
    EXPECT_EQ(dev.Blocks().size(), 1u);
    ASSERT_TRUE(engine->StartUpdate());
    ASSERT_TRUE(obs.WaitEnd(2));
    EXPECT_EQ(obs.Events().back().kind, UpdateEventKind::Finished);
}

TEST_F(EngineTest, AParkedWorkerIsWokenByTheNextStart)
{
    Make(UpdateKind::Firmware);
    ASSERT_TRUE(engine->LoadFile(dir.Write("f.qxf", PatternBytes(100))));
    ASSERT_TRUE(engine->StartUpdate());
    ASSERT_TRUE(obs.WaitEnd(1));
    // No StopUpdate: the same worker takes the second transfer.
    ASSERT_TRUE(engine->StartUpdate());
    ASSERT_TRUE(obs.WaitEnd(2));
    EXPECT_EQ(obs.Events().back().kind, UpdateEventKind::Finished);
    EXPECT_EQ(obs.Events().back().transfer, 2u);
}

TEST_F(EngineTest, DestroyedDuringATransferStopsAfterTheExchangeInProgress)
{
    Make(UpdateKind::Firmware);
    ASSERT_TRUE(engine->LoadFile(dir.Write("f.qxf", PatternBytes(100))));
    sleeper.holdAt = 1;  // the 600 ms pause after the start block
    ASSERT_TRUE(engine->StartUpdate());
    ASSERT_TRUE(sleeper.WaitHolding());
    // reset returns while the worker is held at its pause, so destroying the engine woke that
    // pause. Only the start block was sent, and no Finished event appears.
    engine.reset();
    const auto blocks = dev.Blocks();
    EXPECT_EQ(blocks.size(), 1u) << "no block after the stop";
    for (const auto& e : obs.Events())
        EXPECT_NE(e.kind, UpdateEventKind::Finished);
}

}  // namespace
