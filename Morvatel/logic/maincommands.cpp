/*
 * Holds the window's single command table and the dispatcher built on it: FindCommand and
 * CommandForKey scan the table in order, and the first match wins. Execute checks the entry's
 * enable rule first. It then handles the four toggle commands and the check-box ids itself and
 * passes any other id to the handler stored with SetHandler. A check toggle flips the stored state
 * and then copies it into its atomic flag through CopyStateToFlag. For the quick filter, the two
 * ways of raising it differ in whether applyQuickFilter runs before or after that copy. Handlers
 * sit in a fixed array of 40 slots, one per id.
 */
#include "maincommands.h"

#include <algorithm>

namespace morvatel {

namespace {

// Code 0 is rejected by CommandForKey, so entries with kNoKey are reachable only by id.
constexpr KeyChord kNoKey{};
// F(5) is KeyF(5) = 0x1001 + 4 = 0x1005, with no Ctrl or Shift.
constexpr KeyChord F(int n) { return KeyChord{KeyF(n), false, false}; }
constexpr KeyChord Ctrl(char c) { return KeyChord{c, true, false}; }
constexpr KeyChord CtrlShift(char c) { return KeyChord{c, true, true}; }

constexpr EnableRule kAlways = EnableRule::Always;
constexpr EnableRule kConnected = EnableRule::WhileConnected;

// Keys that two commands would share are a fault of this table; the tests
// check that each key appears once.
constexpr CommandInfo kCommands[] = {
    {ID_CHECK_AUTOSCROLL, kNoKey, kAlways},
    {ID_CHECK_PAUSE, kNoKey, kAlways},
    {ID_CHECK_SHOWSENT, kNoKey, kAlways},
    {ID_CHECK_QUICKFILTER, kNoKey, kConnected},
    {ID_CHECK_RESERVED1, kNoKey, kAlways},
    {ID_CHECK_RESERVED2, kNoKey, kAlways},
    {ID_COMBO_WORKMODE, kNoKey, kAlways},
    {ID_GALLERY_WORKMODE, kNoKey, kAlways},
    {ID_COMBO_BAUDRATE, kNoKey, kAlways},
    {ID_GALLERY_BAUDRATE, kNoKey, kAlways},
    {ID_COMBO_FRAMETYPE, kNoKey, kAlways},
    {ID_GALLERY_FRAMETYPE, kNoKey, kAlways},
    {ID_EDIT_FILTERID, kNoKey, kAlways},
    {ID_COMBO_RESISTOR, kNoKey, kAlways},
    {ID_GALLERY_RESISTOR, kNoKey, kAlways},
    {ID_THEME_BLUE, kNoKey, kAlways},
    {ID_THEME_BLACK, kNoKey, kAlways},
    {ID_THEME_SILVER, kNoKey, kAlways},
    {ID_THEME_AQUA, kNoKey, kAlways},
    {ID_CONNECT_DEVICE, F(5), EnableRule::WhileDisconnected},
    {ID_DISCONNECT_DEVICE, F(6), kConnected},
    {ID_CLEAR_LIST, F(1), kAlways},
    {ID_TOGGLE_AUTOSCROLL, F(2), kAlways},
    {ID_TOGGLE_PAUSE, F(3), kAlways},
    {ID_TOGGLE_SHOWSENT, F(4), kAlways},
    {ID_SAVE_TRACE, Ctrl('S'), EnableRule::WhileConnectedNotSaving},
    {ID_REALTIME_SAVE, CtrlShift('S'), EnableRule::WhileConnectedOrRecording},
    {ID_QUICK_SET_PARAM, Ctrl('E'), kConnected},
    {ID_SHOW_PARAM_DLG, F(7), kConnected},
    {ID_SHOW_FILTER_DLG, F(8), kConnected},
    {ID_SHOW_SEND_DLG, F(9), kConnected},
    {ID_TOGGLE_QUICKFILTER, Ctrl('F'), kConnected},
    {ID_SET_TERMINATION, Ctrl('R'), kConnected},
    {ID_NEXT_TAB, F(12), kAlways},
    {ID_SOFT_UPGRADE, kNoKey, kConnected},
    {ID_FW_UPGRADE, kNoKey, kConnected},
    {ID_CHECK_UPDATE, kNoKey, kAlways},
    {ID_APP_ABOUT, kNoKey, kAlways},
};

// The check ids index checkStates_ at id - ID_CHECK_FIRST, and this range test guards that index
// for ids coming from outside.
bool IsCheckId(int id) { return id >= ID_CHECK_FIRST && id <= ID_CHECK_LAST; }

}  // namespace

std::span<const CommandInfo> CommandTable() { return kCommands; }

const CommandInfo* FindCommand(int id)
{
    for (const CommandInfo& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

int CommandForKey(const KeyChord& key)
{
    // Without this guard, a chord with no key would equal kNoKey and raise ID_CHECK_AUTOSCROLL,
    // the first such entry.
    if (key.code == 0) return 0;
    for (const CommandInfo& c : kCommands)
        if (c.key == key) return c.id;
    return 0;
}

int NextTabIndex(int current, int count)
{
    if (count <= 0) return -1;
    // With count 3: current 1 gives 2, current 2 gives 3 and wraps to 0, and current -1 gives 0.
    const int next = current < 0 ? 0 : current + 1;
    return next >= count ? 0 : next;
}

ClearTarget ClearTargetForTab(int selectedTab)
{
    // Tabs other than 0 and 1 clear nothing.
    switch (selectedTab) {
    case 0: return ClearTarget::TraceList;
    case 1: return ClearTarget::ErrorList;
    default: return ClearTarget::None;
    }
}

// The atomic flags start at the same values in their initializers, so states and flags agree
// without a copy here.
CMainCommands::CMainCommands()
{
    // Auto-scroll on, pause off, show-sent on, quick filter off.
    checkStates_ = {1, 0, 1, 0, 0, 0};
}

bool CMainCommands::IsEnabled(int id) const
{
    const CommandInfo* c = FindCommand(id);
    if (!c) return false;
    switch (c->rule) {
    case EnableRule::Always: return true;
    case EnableRule::WhileConnected: return IsConnected();
    case EnableRule::WhileDisconnected: return !IsConnected();
    // An unset isFullSaving counts as no save running, and an unset isRecording counts as no
    // recording.
    case EnableRule::WhileConnectedNotSaving: return IsConnected() && !(isFullSaving && isFullSaving());
    case EnableRule::WhileConnectedOrRecording: return IsConnected() || (isRecording && isRecording());
    }
    // Reached only for a rule value outside the enum.
    return false;
}

bool CMainCommands::Execute(int id)
{
    // A disabled command is refused here, before any toggle or handler runs.
    if (!IsEnabled(id)) return false;
    // The four toggle commands flip their check ids, not their own ids; the quick-filter key takes
    // its own order.
    switch (id) {
    case ID_TOGGLE_AUTOSCROLL: ToggleCheck(ID_CHECK_AUTOSCROLL); return true;
    case ID_TOGGLE_PAUSE: ToggleCheck(ID_CHECK_PAUSE); return true;
    case ID_TOGGLE_SHOWSENT: ToggleCheck(ID_CHECK_SHOWSENT); return true;
    case ID_TOGGLE_QUICKFILTER: ToggleQuickFilterKey(); return true;
    default: break;
    }
    // Check-box ids toggle themselves, and ID_CHECK_QUICKFILTER sends the filter before copying
    // its flag.
    if (IsCheckId(id)) {
        ToggleCheck(id);
        return true;
    }
    // A missing slot or an empty function does nothing, but the command still counts as run.
    if (std::function<void()>* slot = HandlerSlot(id); slot && *slot) (*slot)();
    return true;
}

bool CMainCommands::ExecuteKey(const KeyChord& key)
{
    const int id = CommandForKey(key);
    if (id == 0) return false;
    // The result is ignored, so a disabled command's key is still used up.
    Execute(id);
    return true;
}

std::function<void()>* CMainCommands::HandlerSlot(int id)
{
    for (std::size_t i = 0; i < handlerCount_; ++i)
        if (handlers_[i].id == id) return &handlers_[i].fn;
    return nullptr;
}

void CMainCommands::SetHandler(int id, std::function<void()> handler)
{
    // Registering an id a second time replaces its handler and uses no new slot.
    if (std::function<void()>* slot = HandlerSlot(id)) {
        *slot = std::move(handler);
        return;
    }
    // An id that is not in the table, or a new id once all 40 slots are full, is dropped without
    // notice.
    if (!FindCommand(id) || handlerCount_ == handlers_.size()) return;
    handlers_[handlerCount_++] = Slot{id, std::move(handler)};
}

int CMainCommands::CheckState(int id) const
{
    return IsCheckId(id) ? checkStates_[id - ID_CHECK_FIRST] : 0;
}

void CMainCommands::SetCheckState(int id, int state)
{
    if (!IsCheckId(id)) return;
    // Any non-zero state is stored as 1, so 5 becomes 1 and the XOR toggles stay 0/1.
    checkStates_[id - ID_CHECK_FIRST] = state != 0 ? 1 : 0;
    CopyStateToFlag(id);
}

void CMainCommands::DisableAutoScroll()
{
    SetCheckState(ID_CHECK_AUTOSCROLL, 0);
}

// Only four of the six check ids have flags; the two reserved ones keep a state only.
void CMainCommands::CopyStateToFlag(int checkId)
{
    const bool on = CheckState(checkId) != 0;
    switch (checkId) {
    case ID_CHECK_AUTOSCROLL:
        autoScroll_.store(on);
        // The callback runs on every copy, even when the value did not change.
        if (onAutoScrollChanged) onAutoScrollChanged(on);
        break;
    case ID_CHECK_PAUSE: pause_.store(on); break;
    case ID_CHECK_SHOWSENT: showSent_.store(on); break;
    case ID_CHECK_QUICKFILTER: quickFilter_.store(on); break;
    default: break;
    }
}

void CMainCommands::ToggleCheck(int checkId)
{
    // XOR flips between 0 and 1, which holds because every write stores only 0 or 1.
    checkStates_[checkId - ID_CHECK_FIRST] ^= 1;
    if (checkId == ID_CHECK_QUICKFILTER) {
        // The check box sends the filter first and takes over the flag after.
        if (applyQuickFilter) applyQuickFilter();
    }
    CopyStateToFlag(checkId);
}

void CMainCommands::ToggleQuickFilterKey()
{
    // The key takes over the flag first and sends the filter after.
    checkStates_[ID_CHECK_QUICKFILTER - ID_CHECK_FIRST] ^= 1;
    // Here both the state and the flag are new when the filter is sent.
    CopyStateToFlag(ID_CHECK_QUICKFILTER);
    if (applyQuickFilter) applyQuickFilter();
}

}  // namespace morvatel
