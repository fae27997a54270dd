/*
 * Drives CSetParamLogic, the parameter dialog's logic, without a window. The fixture wires it to a
 * recording host, a poster whose work runs only at RunAll, a device with scripted results and a
 * scratch ini file. The first show loads the stored record into the controls; control changes
 * touch only the controls and the ribbon; OnClickedOk sends the controls to the device and stores
 * them, as does closing. A detection result arrives through OfferDetectedBaudRate and reaches the
 * list only through the poster, so a result that lands after a stop or restart must be dropped.
 * Store failures are forced with FilesCannotGrow.
 */
#include <gtest/gtest.h>

#include <functional>

#include "bustables.h"
#include "paramdata.h"
#include "setparamlogic.h"
#include "testsupport.h"
#include "../writefailure.h"

namespace {

class SetParamLogicTest : public ::testing::Test {
protected:
    TempAppDir app;
    FakeHost host;
    QueuePoster poster;
    FakeDevice dev;
    tCanInitConfig init{};
    // Declared last so that the device, host, poster, folder and init record it refers to are
    // already built; LoadParamData copies the loaded timing into init.
    CSetParamLogic dlg{dev, host, poster, app.Ini(), &init};

    // The second argument is the previous visibility; only a hidden-to-shown call reloads the
    // record, as ShowReloadsOnlyWhenGoingFromHiddenToShown checks.
    void Show() { dlg.OnShowWindow(true, false); }
    // Starts a detection that the device accepts.
    void StartDetection()
    {
        // A non-zero start result accepts the detection; 0 leaves the dialog idle.
        dev.detectResults = {3};
        dlg.OnDetectBaudRate();
        ASSERT_TRUE(dlg.IsDetecting());
    }
};

TEST_F(SetParamLogicTest, FirstShowWithoutStoredRecordShowsDefaults)
{
    dlg.LoadParamData();
    EXPECT_EQ(init.BRP, 44);
    EXPECT_EQ(init.TS1, 3);
    EXPECT_EQ(init.TS2, 2);
    EXPECT_EQ(init.Scale, 1);
    EXPECT_EQ(init.FIFO, 1);
    Show();
    const auto& c = dlg.Controls();
    EXPECT_TRUE(c.initialised);
    EXPECT_EQ(c.baudSel, 7);
    // Prescaler text is three upper-case hex digits, so 44 shows as 02C. The segment selections
    // equal the register values, one less than the time-quantum count.
    EXPECT_EQ(c.brpText, "02C");
    EXPECT_EQ(c.ts1Sel, 3);  // "4 tq"
    EXPECT_EQ(c.ts2Sel, 2);  // "3 tq"
    EXPECT_EQ(c.modeSel, 0);
    // Index 7 is a table rate, so the timing controls stay disabled.
    EXPECT_FALSE(c.timingEnabled);
    EXPECT_EQ(c.fifoSel, 1);
    EXPECT_EQ(c.scaleSel, 1);
}

TEST_F(SetParamLogicTest, ShowReloadsOnlyWhenGoingFromHiddenToShown)
{
    Show();
    tParamData other = DefaultParamData();
    other.WorkMode = 1;
    ASSERT_TRUE(WriteParamDataFile(app.Ini(), other));
    // The record written meanwhile is picked up only by the hide and show that follow, not by a
    // call on an already visible dialog.
    dlg.OnShowWindow(true, true);  // already visible: no reload
    EXPECT_EQ(dlg.Controls().modeSel, 0);
    dlg.OnShowWindow(false, true);
    dlg.OnShowWindow(true, false);
    EXPECT_EQ(dlg.Controls().modeSel, 1);
    EXPECT_EQ(dlg.Param().WorkMode, 1);
}

TEST_F(SetParamLogicTest, StoredCustomTimingIsShownEditable)
{
    tParamData rec = DefaultParamData();
    // 16 is the own-timing entry: the stored BRP and segments are shown and left editable. 0x3FF
    // is the largest prescaler the text accepts.
    rec.BaudIndex = 16;
    rec.BRP = 0x3FF;
    rec.TS1 = 15;
    rec.TS2 = 7;
    ASSERT_TRUE(WriteParamDataFile(app.Ini(), rec));
    Show();
    EXPECT_EQ(dlg.Controls().baudSel, 16);
    EXPECT_TRUE(dlg.Controls().timingEnabled);
    EXPECT_EQ(dlg.Controls().brpText, "3FF");
    EXPECT_EQ(dlg.Controls().ts1Sel, 15);
    EXPECT_EQ(dlg.Controls().ts2Sel, 7);
}

TEST_F(SetParamLogicTest, RateChoiceFollowsTableAndMirrorsToRibbon)
{
    Show();
    dlg.OnBaudRateSelChange(16);
    EXPECT_TRUE(dlg.Controls().timingEnabled);
    EXPECT_TRUE(host.ribbonRateSelections.empty());  // the ribbon has no custom entry

    dlg.OnBaudRateSelChange(8);  // 120 Kbps: 29, 0, 4, 3
    EXPECT_FALSE(dlg.Controls().timingEnabled);
    EXPECT_EQ(dlg.Controls().brpText, "01D");
    EXPECT_EQ(dlg.Controls().ts1Sel, 4);
    EXPECT_EQ(dlg.Controls().ts2Sel, 3);
    EXPECT_EQ(host.ribbonRateSelections, std::vector<int>{8});
    EXPECT_EQ(dlg.Param().BaudIndex, 7);  // the record waits for "确定"

    // Work mode, like a table rate, is mirrored to the ribbon at once while the record keeps 0.
    dlg.OnWorkModeSelChange(1);
    EXPECT_EQ(host.ribbonModeSelections, std::vector<int>{1});
    EXPECT_EQ(dlg.Param().WorkMode, 0);
}

TEST_F(SetParamLogicTest, PrescalerTextRules)
{
    Show();
    struct Case {
        const char* text;
        bool accepted;
        const char* shown;
    };
    // Each case starts from the accepted text 10, and a rejected text puts back the previous one.
    // Rejected are values above 3FF (400, FFF), non-hex characters and more than three digits.
    // Empty text is accepted.
    const Case cases[] = {
        {"3FF", true, "3FF"}, {"1_", true, "10"}, {"", true, ""},     {"400", false, "10"},
        {"FFF", false, "10"}, {"12G", false, "10"}, {"1234", false, "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(dlg.OnChangeBrpText("10"));
        EXPECT_EQ(dlg.OnChangeBrpText(c.text), c.accepted);
        EXPECT_EQ(dlg.Controls().brpText, c.shown);
    }
}

TEST_F(SetParamLogicTest, OkSendsTheControlsAndStoresThemEvenWhenRefused)
{
    Show();
    dlg.OnBaudRateSelChange(16);
    ASSERT_TRUE(dlg.OnChangeBrpText("123"));
    dlg.OnTs1SelChange(5);
    dlg.OnTs2SelChange(1);
    dlg.OnWorkModeSelChange(1);
    // A result of 0 is the device refusing; the controls are still stored and become the dialog's
    // own record.
    dev.paramResult = 0;
    dlg.OnClickedOk();
    EXPECT_EQ(dev.lastParam.WorkMode, 1);
    EXPECT_EQ(dev.lastParam.BRP, 0x123);
    EXPECT_EQ(dev.lastParam.TS1, 5);
    EXPECT_EQ(dev.lastParam.TS2, 1);
    EXPECT_EQ(host.messages, std::vector<std::string>{"设置失败!"});
    const tParamData stored = ReadParamDataFile(app.Ini());
    EXPECT_EQ(stored.BaudIndex, 16);
    EXPECT_EQ(stored.BRP, 0x123);
    EXPECT_EQ(stored.TS1, 5);
    EXPECT_EQ(stored.WorkMode, 1);
    EXPECT_EQ(dlg.Param(), stored);

    // Result 1 counts as accepted and brings the success message instead.
    dev.paramResult = 1;
    dlg.OnClickedOk();
    EXPECT_EQ(host.messages.back(), "设置成功!");
}

TEST_F(SetParamLogicTest, SaveBeforeFirstShowStoresNothing)
{
    // The controls were never filled before a show, so SaveParamData, which builds from them,
    // writes nothing, while WriteParamData stores the record itself.
    dlg.ApplyBaudIndex(13);
    dlg.SaveParamData();
    EXPECT_FALSE(std::filesystem::exists(app.Ini()));
    dlg.WriteParamData();  // the record itself is written
    EXPECT_EQ(ReadParamDataFile(app.Ini()).BaudIndex, 13);
}

TEST_F(SetParamLogicTest, AStoreThatFailsIsToldAtTheCloseAndTheNextShowKeepsTheControls)
{
    Show();
    dlg.OnBaudRateSelChange(13);
    // A close whose store works; the file now holds 13 and serves as the reference for the failing
    // close.
    dlg.OnClose();
    const tParamData stored = ReadParamDataFile(app.Ini());
    ASSERT_EQ(stored.BaudIndex, 13);
    dlg.OnShowWindow(false, true);
    Show();
    dlg.OnBaudRateSelChange(3);
    dlg.OnWorkModeSelChange(1);
    host.messages.clear();
    {
        // While in scope, writes that enlarge a file fail with EFBIG; Active tells whether the
        // failure could be set up.
        writefailure::FilesCannotGrow full;
        ASSERT_TRUE(full.Active());
        dlg.OnClose();
    }
    // The expected message names the ini path and the reason text of the failure.
    const std::string told =
        "无法保存设置文件 " + app.Ini() + "！\n文件操作失败的原因是:" + writefailure::FilesCannotGrow::Reason();
    EXPECT_EQ(host.messages, std::vector<std::string>{told});
    // The failed close leaves the file as it was, and the next show keeps the unsaved controls
    // instead of reloading the file.
    EXPECT_EQ(ReadParamDataFile(app.Ini()), stored);
    dlg.OnShowWindow(false, true);
    Show();
    EXPECT_EQ(dlg.Controls().baudSel, 3);
    EXPECT_EQ(dlg.Controls().modeSel, 1);

    // "确定" stores as well: after the adapter's answer comes the failure.
    {
        writefailure::FilesCannotGrow full;
        dev.paramResult = 1;
        dlg.OnClickedOk();
    }
    EXPECT_EQ(host.messages, (std::vector<std::string>{told, "设置成功!", told}));

    // The main window's close hands the failure to the frame, which tells it.
    {
        writefailure::FilesCannotGrow full;
        // SaveParamData hands back the failures as path and errno pairs without showing anything;
        // the message count staying at 3 shows that.
        const tStoreFailures failed = dlg.SaveParamData();
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].path, app.Ini());
        EXPECT_EQ(failed[0].err, EFBIG);
    }
    EXPECT_EQ(host.messages.size(), 3u);
    // Once files can grow again, the pending save goes through and clears Unsaved.
    EXPECT_TRUE(dlg.SaveParamData().empty());
    EXPECT_FALSE(dlg.Unsaved());
    EXPECT_EQ(ReadParamDataFile(app.Ini()).BaudIndex, 3);
}

TEST_F(SetParamLogicTest, ARecordWhoseWriteFailedBeforeTheFirstShowIsShownAndWrittenAgainAtTheClose)
{
    {
        writefailure::FilesCannotGrow full;
        ASSERT_TRUE(full.Active());
        dlg.ApplyBaudIndex(13);  // the ribbon's rate list
        // Both calls report the failed write, and no message is shown for either.
        EXPECT_EQ(dlg.WriteParamData().size(), 1u);
        EXPECT_EQ(dlg.SaveParamData().size(), 1u);  // the main window's close
    }
    EXPECT_TRUE(host.messages.empty());
    Show();
    // The show displays the record whose write failed rather than the file, and the next save
    // writes it.
    EXPECT_EQ(dlg.Controls().baudSel, 13);
    EXPECT_TRUE(dlg.SaveParamData().empty());
    EXPECT_EQ(ReadParamDataFile(app.Ini()).BaudIndex, 13);
}

TEST_F(SetParamLogicTest, SaveBuildsRecordFromControlsAndKeepsFilterFields)
{
    tParamData rec = DefaultParamData();
    rec.Bank = 9;
    rec.FilterMode = 1;
    rec.Scale = 0;
    rec.FilterId = 0xCAFE0001;
    rec.FilterMask = 0x12345678;
    rec.FIFO = 0;
    ASSERT_TRUE(WriteParamDataFile(app.Ini(), rec));
    Show();
    // Table rate 13 carries BRP 8.
    dlg.OnBaudRateSelChange(13);
    // The stored record takes rate and timing from the controls but keeps Bank, FilterMode, Scale,
    // FilterId, FilterMask and FIFO from the file.
    dlg.SaveParamData();
    const tParamData stored = ReadParamDataFile(app.Ini());
    EXPECT_EQ(stored.BaudIndex, 13);
    EXPECT_EQ(stored.BRP, 8);
    EXPECT_EQ(stored.Bank, 9);
    EXPECT_EQ(stored.FilterMode, 1);
    EXPECT_EQ(stored.Scale, 0);
    EXPECT_EQ(stored.FilterId, 0xCAFE0001u);
    EXPECT_EQ(stored.FilterMask, 0x12345678u);
    EXPECT_EQ(stored.FIFO, 0);
    EXPECT_EQ(dlg.Param().BaudIndex, 7);  // the dialog's own record is unchanged
}

TEST_F(SetParamLogicTest, ApplyBaudIndexAndParamMessage)
{
    Show();
    dlg.OnBaudRateSelChange(16);
    // Updates the record, init and the controls from the table and ends own timing, but leaves the
    // ribbon alone.
    dlg.ApplyBaudIndex(13);
    EXPECT_EQ(dlg.Param().BaudIndex, 13);
    EXPECT_EQ(dlg.Param().BRP, 8);
    EXPECT_EQ(init.BRP, 8);
    EXPECT_FALSE(dlg.Controls().timingEnabled);
    EXPECT_EQ(dlg.Controls().baudSel, 13);
    EXPECT_TRUE(host.ribbonRateSelections.empty());

    // Index 16 is ignored by ApplyBaudIndex, but the record is still written.
    dlg.OnParamMessage(2, 16);
    EXPECT_EQ(dlg.Param().BaudIndex, 13);
    EXPECT_EQ(ReadParamDataFile(app.Ini()).BaudIndex, 13);

    // Message kind 1 sets the work mode and writes the record; kind 2 carries a rate index.
    dlg.OnParamMessage(1, 2);
    EXPECT_EQ(dlg.Param().WorkMode, 2);
    EXPECT_EQ(ReadParamDataFile(app.Ini()).WorkMode, 2);
    dlg.OnParamMessage(3, 0);  // other values: nothing
    EXPECT_EQ(dlg.Param().WorkMode, 2);
}

TEST_F(SetParamLogicTest, DetectionStartThatFailsChangesNothing)
{
    Show();
    dev.detectResults = {0};
    dlg.OnDetectBaudRate();
    EXPECT_FALSE(dlg.IsDetecting());
    EXPECT_FALSE(dlg.Controls().detecting);
    EXPECT_EQ(dlg.Controls().modeSel, 0);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(SetParamLogicTest, DetectionStartSwitchesToListenOnlyInTheListOnly)
{
    Show();
    StartDetection();
    EXPECT_TRUE(dlg.Controls().detecting);
    // The list shows entry 2 during detection, while the record and ribbon keep the previous mode.
    EXPECT_EQ(dlg.Controls().modeSel, 2);
    EXPECT_EQ(dlg.Param().WorkMode, 0);
    EXPECT_TRUE(host.ribbonModeSelections.empty());
    EXPECT_EQ(dev.log, std::vector<std::string>{"detect1"});
}

TEST_F(SetParamLogicTest, StopFromButtonRetriesOnceStopBaudDetectDoesNot)
{
    Show();
    StartDetection();
    dev.log.clear();
    // Both stop attempts are refused. The button tries a second stop after a refused one;
    // StopBaudDetect tries once. Either way the dialog leaves detection.
    dev.detectResults = {0, 0};
    dlg.OnDetectBaudRate();
    EXPECT_EQ(dev.log, (std::vector<std::string>{"detect0", "detect0"}));
    EXPECT_FALSE(dlg.IsDetecting());
    EXPECT_FALSE(dlg.Controls().detecting);

    StartDetection();
    dev.log.clear();
    dev.detectResults = {0, 0};
    dlg.StopBaudDetect();
    EXPECT_EQ(dev.log, std::vector<std::string>{"detect0"});
    EXPECT_FALSE(dlg.Controls().detecting);
    dlg.StopBaudDetect();  // idle: nothing
    EXPECT_EQ(dev.log.size(), 1u);
}

TEST_F(SetParamLogicTest, DetectedResultIsListedOnceAndClickTakesIt)
{
    Show();
    StartDetection();
    tDetBaudInfo info;
    info.BRP = 0x2C;
    info.TS1 = 3;
    info.TS2 = 2;
    // Only the first result of a detection is taken, and taking it clears detection at once.
    EXPECT_TRUE(dlg.OfferDetectedBaudRate(info));
    EXPECT_FALSE(dlg.IsDetecting());               // cleared by the receive thread at once
    EXPECT_FALSE(dlg.OfferDetectedBaudRate(info));  // a second marker is an ordinary frame
    EXPECT_TRUE(dlg.Controls().rows.empty());       // the window work is posted
    EXPECT_EQ(poster.RunAll(), 1);
    ASSERT_EQ(dlg.Controls().rows.size(), 1u);
    // Worked: the texts fit 36000 / ((BRP + 1) * (TS1 + 1 + TS2 + 1 + 1)) kbps, here 36000 / (45 *
    // 8) = 100.000. The segment columns show counts, register value plus one.
    EXPECT_EQ(dlg.Controls().rows[0], (tDetectRow{"100.000Kbps", "02C", "4", "3"}));
    EXPECT_FALSE(dlg.Controls().detecting);
    EXPECT_EQ(dev.log, std::vector<std::string>{"detect1"});  // nothing sent on a result

    // Taking a row switches the controls to own timing (16), with the register values as
    // selections; the record is not touched.
    dlg.OnClickDetectList(0);
    EXPECT_EQ(dlg.Controls().baudSel, 16);
    EXPECT_EQ(dlg.Controls().brpText, "02C");
    EXPECT_EQ(dlg.Controls().ts1Sel, 3);
    EXPECT_EQ(dlg.Controls().ts2Sel, 2);
    EXPECT_TRUE(dlg.Controls().timingEnabled);
    EXPECT_EQ(dlg.Param().BaudIndex, 7);  // until "确定"

    dlg.OnClickDetectList(1);  // no such row
    dlg.OnClearDetectList();
    EXPECT_TRUE(dlg.Controls().rows.empty());
}

TEST_F(SetParamLogicTest, ResultAfterStopOrRestartIsIgnored)
{
    Show();
    StartDetection();
    tDetBaudInfo info;
    info.BRP = 0x2C;
    info.TS1 = 3;
    info.TS2 = 2;
    ASSERT_TRUE(dlg.OfferDetectedBaudRate(info));
    // The result is already posted, and the stop makes that posted work drop its row.
    dlg.OnDetectBaudRate();  // the user stops before the result reached the window
    poster.RunAll();
    EXPECT_TRUE(dlg.Controls().rows.empty());

    StartDetection();
    ASSERT_TRUE(dlg.OfferDetectedBaudRate(info));
    dlg.OnDetectBaudRate();  // stop ...
    StartDetection();        // ... and start again
    poster.RunAll();
    EXPECT_TRUE(dlg.Controls().rows.empty());
    // The late row of the first detection is dropped while the new detection keeps running.
    EXPECT_TRUE(dlg.Controls().detecting);
    EXPECT_TRUE(dlg.IsDetecting());
}

struct RateCase {
    uint16_t brp;
    uint8_t ts1, ts2;  // register values as reported
    const char* rate;
    const char* brpText;
    const char* ts1Text;
    const char* ts2Text;
};

TEST_F(SetParamLogicTest, DetectedRowTexts)
{
    // Worked: 0x1234 gives 36000 / (4661 * 8), about 0.965. With 255 both counts wrap to 0, so the
    // divisor is 65536 * 1.
    const RateCase cases[] = {
        {0x2C, 3, 2, "100.000Kbps", "02C", "4", "3"},
        {31, 3, 3, "125.000Kbps", "01F", "4", "4"},
        {3, 3, 3, "1000.000Kbps", "003", "4", "4"},
        {0x1234, 3, 2, "0.965Kbps", "1234", "4", "3"},
        {0xFFFF, 255, 255, "0.549Kbps", "FFFF", "0", "0"},  // 8-bit counts wrap; never divides by 0
    };
    Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        dlg.OnClearDetectList();
        StartDetection();
        tDetBaudInfo info;
        info.BRP = c.brp;
        info.TS1 = c.ts1;
        info.TS2 = c.ts2;
        ASSERT_TRUE(dlg.OfferDetectedBaudRate(info));
        poster.RunAll();
        ASSERT_EQ(dlg.Controls().rows.size(), 1u);
        EXPECT_EQ(dlg.Controls().rows[0], (tDetectRow{c.rate, c.brpText, c.ts1Text, c.ts2Text}));
    }
}

TEST_F(SetParamLogicTest, ClickOnRowOutsideTheListsRangesChangesNothing)
{
    // These rows are listed, but a click ignores them: the prescaler must fit 0x3FF, the TS1 count
    // 1 to 16 and the TS2 count 1 to 8.
    const RateCase cases[] = {
        {0x400, 3, 2, "", "", "", ""},  // prescaler above 0x3FF
        {0x2C, 16, 2, "", "", "", ""},  // TS1 count 17
        {0x2C, 3, 8, "", "", "", ""},   // TS2 count 9
        {0x2C, 255, 2, "", "", "", ""}, // TS1 count wraps to 0
    };
    Show();
    for (const auto& c : cases) {
        // Folds the three inputs into one number for the trace.
        SCOPED_TRACE(c.brp * 1000 + c.ts1 * 10 + c.ts2);
        dlg.OnClearDetectList();
        StartDetection();
        tDetBaudInfo info;
        info.BRP = c.brp;
        info.TS1 = c.ts1;
        info.TS2 = c.ts2;
        ASSERT_TRUE(dlg.OfferDetectedBaudRate(info));
        poster.RunAll();
        const tSetParamControls before = dlg.Controls();
        dlg.OnClickDetectList(0);
        EXPECT_EQ(dlg.Controls().baudSel, before.baudSel);
        EXPECT_EQ(dlg.Controls().brpText, before.brpText);
        EXPECT_EQ(dlg.Controls().ts1Sel, before.ts1Sel);
        EXPECT_EQ(dlg.Controls().ts2Sel, before.ts2Sel);
    }
}

TEST_F(SetParamLogicTest, EndingADetectionShowsTheRecordsModeAgainAndCloseStoresIt)
{
    // However a detection ends, the listening mode it used leaves the list:
    // a closed dialog stores the record's mode, so the next connect is not
    // silently listen-only.
    struct Case {
        const char* how;
        std::function<void()> end;
        std::vector<std::string> sent;  // device calls after the start
    };
    // Every ending except a result sends one stop call; a result sends nothing.
    const std::vector<Case> cases = {
        {"stop button", [this] { dlg.OnDetectBaudRate(); }, {"detect0"}},
        {"stopped by the main frame", [this] { dlg.StopBaudDetect(); }, {"detect0"}},
        {"result",
         [this] {
             tDetBaudInfo info;
             info.BRP = 0x2C;
             ASSERT_TRUE(dlg.OfferDetectedBaudRate(info));
             poster.RunAll();
             ASSERT_EQ(dlg.Controls().rows.size(), 1u);
         },
         {}},
        {"closed while detecting", [this] { dlg.OnClose(); }, {"detect0"}},
    };
    tParamData rec = DefaultParamData();
    rec.WorkMode = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Rewriting the record, then hiding and showing, reloads mode 1 for each case.
        ASSERT_TRUE(WriteParamDataFile(app.Ini(), rec));
        dlg.OnShowWindow(false, true);
        Show();
        StartDetection();
        EXPECT_EQ(dlg.Controls().modeSel, 2);
        // A control change made during detection that the close must store as well.
        dlg.OnBaudRateSelChange(13);
        dev.log.clear();
        c.end();
        EXPECT_EQ(dev.log, c.sent);
        EXPECT_FALSE(dlg.IsDetecting());
        EXPECT_FALSE(dlg.Controls().detecting);
        EXPECT_EQ(dlg.Controls().modeSel, 1);
        dlg.OnClose();
        const tParamData stored = ReadParamDataFile(app.Ini());
        EXPECT_EQ(stored.WorkMode, 1);
        EXPECT_EQ(stored.BaudIndex, 13);  // the rest of the controls is stored as shown
        EXPECT_TRUE(host.ribbonModeSelections.empty());
    }
}

TEST_F(SetParamLogicTest, OkShowsTheAppliedModeAndRateInTheRibbon)
{
    struct Case {
        const char* name;
        int rate;  // selection of the rate list; 16 is a timing of the user's own
        int mode;
        int paramResult;
    };
    // The last value is the device result; 2 and 0 show that OK leaves the same ribbon and record
    // whether accepted or refused.
    const Case cases[] = {
        {"table rate", 13, 1, 2},
        {"own timing selects no rate", 16, 2, 2},
        {"refused, still applied to record and ribbon", 4, 0, 0},
    };
    Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ribbonModeSelections.clear();
        host.ribbonRateSelections.clear();
        dlg.OnBaudRateSelChange(c.rate);
        dlg.OnWorkModeSelChange(c.mode);
        // Cleared again so only the selections made by OK itself are counted; unlike a selection
        // change, OK mirrors rate 16 too.
        host.ribbonModeSelections.clear();
        host.ribbonRateSelections.clear();
        dev.paramResult = c.paramResult;
        dlg.OnClickedOk();
        EXPECT_EQ(host.ribbonModeSelections, std::vector<int>{c.mode});
        EXPECT_EQ(host.ribbonRateSelections, std::vector<int>{c.rate});
        EXPECT_EQ(dlg.Param().BaudIndex, c.rate);
        EXPECT_EQ(dlg.Param().WorkMode, c.mode);
    }
}

}  // namespace
