// The main window's commands: one table of (id, key, enable rule) and one
// dispatcher that every way of raising a command goes through (ribbon
// buttons, check boxes, tools, keys). A command whose rule disables it is
// refused, whichever way it was raised; the window's update handlers ask the
// same rules.
//
// The dispatcher also owns the four check toggles of the ribbon. Each has a
// check state (what the check box shows) and a flag (what the program
// reads); every toggle flips the state and copies it into the flag, so the
// two stay equal. The pause and show-sent flags are read by the receive
// thread and the send path, so all flags are atomic; everything else here
// belongs to the user-interface thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "morvatelids.h"

namespace morvatel {

// A key of the accelerator table: a letter 'A'..'Z' or a function key
// (KeyF(n)), with Ctrl and Shift.
struct KeyChord {
    int code = 0;  // 0: no key
    bool ctrl = false;
    bool shift = false;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};
inline constexpr int kKeyF1 = 0x1001;
constexpr int KeyF(int n) { return kKeyF1 + n - 1; }

enum class EnableRule {
    Always,
    WhileConnected,
    WhileDisconnected,
    // Ctrl+S: connected and no full save running.
    WhileConnectedNotSaving,
    // The real-time save toggle: connected, or a recording runs (to stop it).
    WhileConnectedOrRecording,
};

struct CommandInfo {
    int id;
    KeyChord key;  // code 0: no key
    EnableRule rule;
};

// The whole table, in id order.
std::span<const CommandInfo> CommandTable();
// The entry of an id, or nullptr when the id is no command of the window.
const CommandInfo* FindCommand(int id);
// The command a key raises, or 0 when the key is not in the table.
int CommandForKey(const KeyChord& key);

// The tab F12 selects: the next one, or 0 after the last one and when none
// is selected (current < 0). -1 when there are no tabs.
int NextTabIndex(int current, int count);

// What F1 empties, by the selected tab.
enum class ClearTarget { None, TraceList, ErrorList };
ClearTarget ClearTargetForTab(int selectedTab);

class CMainCommands {
public:
    CMainCommands();

    // Enable rule of `id` against the connected flag. Unknown ids: false.
    bool IsEnabled(int id) const;

    // Runs a command if its rule allows it. Returns true when it ran.
    bool Execute(int id);

    // A key of the table raises its command through Execute. Returns true
    // when the key belongs to the table (the key is then used up, also when
    // the command is disabled and did not run).
    bool ExecuteKey(const KeyChord& key);

    // The effect of a command that the dispatcher does not carry out itself
    // (everything except the check toggles). A command without a handler
    // runs as a no-op.
    void SetHandler(int id, std::function<void()> handler);

    // Called after the auto-scroll state changed (the trace view follows it).
    std::function<void(bool)> onAutoScrollChanged;
    // Sends the quick filter to the adapter; reads QuickFilterChecked().
    std::function<void()> applyQuickFilter;

    // What the save rules ask about the trace saves (unset: nothing runs).
    std::function<bool()> isFullSaving;
    std::function<bool()> isRecording;

    // Connected flag (set by the device connection).
    void SetConnected(bool connected) { connected_.store(connected); }
    bool IsConnected() const { return connected_.load(); }

    // Check state of 131..136 (0 or 1); 0 for other ids.
    int CheckState(int id) const;
    // Sets a check state and its flag together (restoring saved state).
    // Values other than 0 count as 1.
    void SetCheckState(int id, int state);

    bool AutoScroll() const { return autoScroll_.load(); }
    bool Paused() const { return pause_.load(); }
    bool ShowSent() const { return showSent_.load(); }
    bool QuickFilterOn() const { return quickFilter_.load(); }
    bool QuickFilterChecked() const { return CheckState(ID_CHECK_QUICKFILTER) != 0; }
    // The flags themselves, for readers on other threads.
    const std::atomic<bool>& PauseFlag() const { return pause_; }
    const std::atomic<bool>& ShowSentFlag() const { return showSent_; }

    // Pause off (thread start and stop), auto-scroll off, pause on.
    void ClearPause() { SetCheckState(ID_CHECK_PAUSE, 0); }
    void DisableAutoScroll();
    void PauseTrace() { SetCheckState(ID_CHECK_PAUSE, 1); }

private:
    void ToggleCheck(int checkId);  // 131..136 from the check boxes
    void ToggleQuickFilterKey();    // 32794 from Ctrl+F
    void CopyStateToFlag(int checkId);
    std::function<void()>* HandlerSlot(int id);

    std::atomic<bool> connected_{false};
    std::array<int32_t, ID_CHECK_LAST - ID_CHECK_FIRST + 1> checkStates_{};
    std::atomic<bool> autoScroll_{true};
    std::atomic<bool> pause_{false};
    std::atomic<bool> showSent_{true};
    std::atomic<bool> quickFilter_{false};

    struct Slot {
        int id;
        std::function<void()> fn;
    };
    std::array<Slot, 40> handlers_{};
    std::size_t handlerCount_ = 0;
};

}  // namespace morvatel
