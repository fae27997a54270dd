// The command table and its dispatcher: enable rules for keys and controls,
// the check toggles, tab cycling and what F1 empties.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "maincommands.h"

using namespace morvatel;

namespace {

// A function key with neither Ctrl nor Shift.
KeyChord F(int n) { return KeyChord{KeyF(n), false, false}; }
// Ctrl plus an upper-case letter, with Shift up.
KeyChord Ctrl(char c) { return KeyChord{c, true, false}; }

// Every command with a key records when its handler runs.
struct Fixture {
    // Starts disconnected, the state every test relies on before it calls SetConnected.
    CMainCommands cmds;
    std::vector<int> ran;
    Fixture()
    {
        // Each table entry gets a handler that records its id, so tests can read the order in
        // which handlers ran.
        for (const CommandInfo& c : CommandTable()) {
            const int id = c.id;
            cmds.SetHandler(id, [this, id] { ran.push_back(id); });
        }
    }
};

}  // namespace

TEST(CommandTable, KeysOfTheAcceleratorTable)
{
    struct Case {
        KeyChord key;
        int id;
    };
    // Ctrl+S and Ctrl+Shift+S are separate entries, so both modifier flags take part in the match;
    // CommandForKey gives 0 for any chord not in the table.
    const Case cases[] = {
        {F(1), ID_CLEAR_LIST},          {F(2), ID_TOGGLE_AUTOSCROLL},   {F(3), ID_TOGGLE_PAUSE},
        {F(4), ID_TOGGLE_SHOWSENT},     {F(5), ID_CONNECT_DEVICE},      {F(6), ID_DISCONNECT_DEVICE},
        {F(7), ID_SHOW_PARAM_DLG},      {F(8), ID_SHOW_FILTER_DLG},     {F(9), ID_SHOW_SEND_DLG},
        {F(12), ID_NEXT_TAB},           {Ctrl('E'), ID_QUICK_SET_PARAM}, {Ctrl('F'), ID_TOGGLE_QUICKFILTER},
        {Ctrl('S'), ID_SAVE_TRACE},     {KeyChord{'S', true, true}, ID_REALTIME_SAVE},
        {Ctrl('R'), ID_SET_TERMINATION},
        // Not in the table: plain letters, F10, F11, Ctrl+N, Ctrl+O, Shift+F6.
        {KeyChord{'E', false, false}, 0}, {F(10), 0}, {F(11), 0}, {Ctrl('N'), 0}, {Ctrl('O'), 0},
        {KeyChord{KeyF(6), false, true}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandForKey(c.key), c.id) << "key code " << c.key.code;
}

TEST(CommandTable, EachKeyAndIdAppearsOnce)
{
    std::set<int> ids;
    std::vector<KeyChord> keys;
    for (const CommandInfo& c : CommandTable()) {
        // The insert's second member is false for a repeated id.
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        // A key code of 0 marks a command without a key; such entries are left out of the
        // duplicate-key check.
        if (c.key.code == 0) continue;
        for (const KeyChord& k : keys) EXPECT_FALSE(k == c.key) << "key of " << c.id << " used twice";
        keys.push_back(c.key);
    }
    // Fifteen keyed commands, the same fifteen the key table test maps.
    EXPECT_EQ(keys.size(), 15u);
}

TEST(CommandTable, EnableRulesFollowTheConnection)
{
    CMainCommands cmds;
    // Usable in either connection state: the display toggles and their check boxes, tab cycling,
    // the update check and about box, the ribbon combos, the filter id edit and the theme.
    const int always[] = {ID_CLEAR_LIST, ID_TOGGLE_AUTOSCROLL, ID_TOGGLE_PAUSE, ID_TOGGLE_SHOWSENT, ID_NEXT_TAB,
                          ID_CHECK_UPDATE, ID_APP_ABOUT, ID_CHECK_AUTOSCROLL, ID_CHECK_PAUSE, ID_CHECK_SHOWSENT,
                          ID_COMBO_WORKMODE, ID_COMBO_BAUDRATE, ID_COMBO_FRAMETYPE, ID_EDIT_FILTERID,
                          ID_COMBO_RESISTOR, ID_THEME_BLUE};
    // Usable only with the device connected.
    const int connectedOnly[] = {ID_DISCONNECT_DEVICE, ID_SAVE_TRACE,      ID_REALTIME_SAVE,   ID_QUICK_SET_PARAM,
                                 ID_SHOW_PARAM_DLG,    ID_SHOW_FILTER_DLG, ID_SHOW_SEND_DLG,   ID_TOGGLE_QUICKFILTER,
                                 ID_SET_TERMINATION,   ID_SOFT_UPGRADE,    ID_FW_UPGRADE,      ID_CHECK_QUICKFILTER};
    for (bool connected : {false, true}) {
        cmds.SetConnected(connected);
        for (int id : always) EXPECT_TRUE(cmds.IsEnabled(id)) << id;
        for (int id : connectedOnly) EXPECT_EQ(cmds.IsEnabled(id), connected) << id;
        // Connect is the one command that works only while disconnected.
        EXPECT_EQ(cmds.IsEnabled(ID_CONNECT_DEVICE), !connected);
    }
    // A window id that has no command, and an unknown id, are both disabled.
    EXPECT_FALSE(cmds.IsEnabled(ID_LABEL_RESISTOR)) << "the label has no command";
    EXPECT_FALSE(cmds.IsEnabled(12345));
}

TEST(CommandTable, SaveCommandsFollowTheSaves)
{
    CMainCommands cmds;
    bool fullSaving = false, recording = false;
    // The save rules read these states through callbacks when asked, so changing the locals
    // changes the answer at once.
    cmds.isFullSaving = [&] { return fullSaving; };
    cmds.isRecording = [&] { return recording; };
    struct Case {
        bool connected, fullSaving, recording, save, realTime;
    };
    // Traced from the rows: save needs a connection and no full save running. Real-time save needs
    // a connection or a running recording, and a full save alone does not block it.
    const Case cases[] = {
        {false, false, false, false, false}, {true, false, false, true, true},
        {true, true, false, false, true},    {true, false, true, true, true},
        // Recording goes on after the connection was lost and can be stopped.
        {false, false, true, false, true},   {false, true, false, false, false},
    };
    for (const Case& c : cases) {
        cmds.SetConnected(c.connected);
        fullSaving = c.fullSaving;
        recording = c.recording;
        EXPECT_EQ(cmds.IsEnabled(ID_SAVE_TRACE), c.save) << c.connected << c.fullSaving << c.recording;
        EXPECT_EQ(cmds.IsEnabled(ID_REALTIME_SAVE), c.realTime) << c.connected << c.fullSaving << c.recording;
    }
}

TEST(Dispatcher, DisabledCommandIsRefusedByKeyAndByControl)
{
    Fixture f;
    // Not connected: F6 (disconnect) is used up but runs nothing; F5 runs.
    EXPECT_TRUE(f.cmds.ExecuteKey(F(6)));
    // Execute reports false for a disabled command, while ExecuteKey still reports the key as
    // handled so that it goes no further.
    EXPECT_FALSE(f.cmds.Execute(ID_DISCONNECT_DEVICE));
    EXPECT_FALSE(f.cmds.Execute(ID_SHOW_SEND_DLG));
    EXPECT_TRUE(f.cmds.ExecuteKey(F(9)));
    // Ctrl+S is also disabled while disconnected.
    EXPECT_TRUE(f.cmds.ExecuteKey(Ctrl('S')));
    EXPECT_TRUE(f.ran.empty());
    EXPECT_TRUE(f.cmds.ExecuteKey(F(5)));
    EXPECT_EQ(f.ran, std::vector<int>{ID_CONNECT_DEVICE});

    // Connected: F5 refused, F6 runs.
    f.ran.clear();
    // Changing the connection swaps which of F5 and F6 may run.
    f.cmds.SetConnected(true);
    EXPECT_TRUE(f.cmds.ExecuteKey(F(5)));
    EXPECT_FALSE(f.cmds.Execute(ID_CONNECT_DEVICE));
    EXPECT_TRUE(f.ran.empty());
    EXPECT_TRUE(f.cmds.ExecuteKey(F(6)));
    EXPECT_TRUE(f.cmds.Execute(ID_SHOW_SEND_DLG));
    EXPECT_EQ(f.ran, (std::vector<int>{ID_DISCONNECT_DEVICE, ID_SHOW_SEND_DLG}));

    // A key outside the table is not used up.
    EXPECT_FALSE(f.cmds.ExecuteKey(F(10)));
}

TEST(Dispatcher, KeysThatWorkWithoutConnection)
{
    Fixture f;
    // F1 and F12 run their handlers without a connection.
    for (int n : {1, 12}) EXPECT_TRUE(f.cmds.ExecuteKey(F(n)));
    EXPECT_EQ(f.ran, (std::vector<int>{ID_CLEAR_LIST, ID_NEXT_TAB}));
    // F2 to F4 flip their flags even with recording handlers set, so the toggle happens in the
    // dispatcher itself; each flag ends opposite to its start.
    EXPECT_TRUE(f.cmds.ExecuteKey(F(2)));
    EXPECT_TRUE(f.cmds.ExecuteKey(F(3)));
    EXPECT_TRUE(f.cmds.ExecuteKey(F(4)));
    EXPECT_FALSE(f.cmds.AutoScroll());
    EXPECT_TRUE(f.cmds.Paused());
    EXPECT_FALSE(f.cmds.ShowSent());
}

TEST(Dispatcher, InitialCheckStatesAndFlags)
{
    CMainCommands cmds;
    // Check states are ints, with 1 meaning ticked.
    EXPECT_EQ(cmds.CheckState(ID_CHECK_AUTOSCROLL), 1);
    EXPECT_EQ(cmds.CheckState(ID_CHECK_PAUSE), 0);
    EXPECT_EQ(cmds.CheckState(ID_CHECK_SHOWSENT), 1);
    EXPECT_EQ(cmds.CheckState(ID_CHECK_QUICKFILTER), 0);
    EXPECT_TRUE(cmds.AutoScroll());
    EXPECT_FALSE(cmds.Paused());
    EXPECT_TRUE(cmds.ShowSent());
    EXPECT_FALSE(cmds.QuickFilterOn());
}

TEST(Dispatcher, KeyAndCheckBoxShareOneState)
{
    struct Case {
        KeyChord key;
        int checkId;
        // Pointer to the matching flag getter, called below through .*.
        bool (CMainCommands::*flag)() const;
    };
    const Case cases[] = {
        {F(2), ID_CHECK_AUTOSCROLL, &CMainCommands::AutoScroll},
        {F(3), ID_CHECK_PAUSE, &CMainCommands::Paused},
        {F(4), ID_CHECK_SHOWSENT, &CMainCommands::ShowSent},
    };
    for (const Case& c : cases) {
        CMainCommands cmds;
        // start ^ 1 is the other state: 0 for 1 and 1 for 0.
        const int start = cmds.CheckState(c.checkId);
        // F2 twice: as it was.
        cmds.ExecuteKey(c.key);
        EXPECT_EQ(cmds.CheckState(c.checkId), start ^ 1);
        EXPECT_EQ((cmds.*c.flag)(), bool(start ^ 1));
        cmds.ExecuteKey(c.key);
        EXPECT_EQ(cmds.CheckState(c.checkId), start);
        EXPECT_EQ((cmds.*c.flag)(), bool(start));
        // Key then check box: as it was, too.
        cmds.ExecuteKey(c.key);
        // Executing the check box id toggles the same state the key toggled.
        cmds.Execute(c.checkId);
        EXPECT_EQ(cmds.CheckState(c.checkId), start) << c.checkId;
        EXPECT_EQ((cmds.*c.flag)(), bool(start));
    }
}

TEST(Dispatcher, AutoScrollChangeReachesTheTraceView)
{
    CMainCommands cmds;
    std::vector<bool> seen;
    // Called on every change, whether it comes from the key, the check box or DisableAutoScroll.
    cmds.onAutoScrollChanged = [&](bool on) { seen.push_back(on); };
    cmds.ExecuteKey(F(2));
    cmds.Execute(ID_CHECK_AUTOSCROLL);
    cmds.DisableAutoScroll();
    // Off by F2, on by the check box, then off again by DisableAutoScroll.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(cmds.AutoScroll());
}

TEST(Dispatcher, QuickFilterOrderAroundTheFilterCommand)
{
    CMainCommands cmds;
    struct Seen {
        bool checked;
        bool flag;
    };
    std::vector<Seen> seen;
    // Records the check state and the flag at the moment the filter is applied, which pins the
    // order of the two updates.
    cmds.applyQuickFilter = [&] { seen.push_back({cmds.QuickFilterChecked(), cmds.QuickFilterOn()}); };

    // Disabled while not connected, by key and by check box.
    EXPECT_TRUE(cmds.ExecuteKey(Ctrl('F')));
    // The key is still used up and the check box reports false; neither one applies the filter or
    // ticks the box.
    EXPECT_FALSE(cmds.Execute(ID_CHECK_QUICKFILTER));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(cmds.CheckState(ID_CHECK_QUICKFILTER), 0);

    cmds.SetConnected(true);
    // Ctrl+F: state flipped, flag taken over, then the filter is sent.
    cmds.ExecuteKey(Ctrl('F'));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].checked);
    EXPECT_TRUE(seen[0].flag);
    // Check box 134: state flipped, filter sent, flag taken over after.
    cmds.Execute(ID_CHECK_QUICKFILTER);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].checked);
    EXPECT_TRUE(seen[1].flag) << "the flag still holds the old state while the filter is sent";
    // After the apply, the flag follows the box.
    EXPECT_FALSE(cmds.QuickFilterOn());
    EXPECT_EQ(cmds.CheckState(ID_CHECK_QUICKFILTER), 0);
}

TEST(Dispatcher, RestoredStatesSetTheirFlags)
{
    CMainCommands cmds;
    // SetCheckState, used when restoring, updates the flag together with the box.
    cmds.SetCheckState(ID_CHECK_AUTOSCROLL, 0);
    cmds.SetCheckState(ID_CHECK_PAUSE, 1);
    cmds.SetCheckState(ID_CHECK_SHOWSENT, 0);
    cmds.SetCheckState(ID_CHECK_QUICKFILTER, 1);
    EXPECT_FALSE(cmds.AutoScroll());
    EXPECT_TRUE(cmds.Paused());
    EXPECT_FALSE(cmds.ShowSent());
    EXPECT_TRUE(cmds.QuickFilterOn());
    // ClearPause clears both the box and the flag; PauseTrace sets the flag.
    cmds.ClearPause();
    EXPECT_EQ(cmds.CheckState(ID_CHECK_PAUSE), 0);
    EXPECT_FALSE(cmds.Paused());
    cmds.PauseTrace();
    EXPECT_TRUE(cmds.Paused());
}

TEST(TabRouting, NextTab)
{
    struct Case {
        int current, count, next;
    };
    const Case cases[] = {
        {0, 2, 1}, {1, 2, 0}, {-1, 2, 0}, {5, 2, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextTabIndex(c.current, c.count), c.next) << c.current << " of " << c.count;
}

TEST(TabRouting, ClearEmptiesOnlyTheSelectedTabsList)
{
    // Only tabs 0 and 1 have a list; any other index clears nothing.
    EXPECT_EQ(ClearTargetForTab(0), ClearTarget::TraceList);
    EXPECT_EQ(ClearTargetForTab(1), ClearTarget::ErrorList);
    EXPECT_EQ(ClearTargetForTab(-1), ClearTarget::None);
    EXPECT_EQ(ClearTargetForTab(2), ClearTarget::None);
}
