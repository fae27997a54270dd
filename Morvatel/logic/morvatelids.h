// Identifiers of the main window's commands, controls and panes. The numbers
// are the ones the settings files, tooltips and peers know the controls by,
// so they never change.
#pragma once

namespace morvatel {

enum : int {
    // Tabbed view
    ID_TAB_CONTROL = 100,

    // Ribbon check boxes and their check states (index = id - ID_CHECK_FIRST)
    ID_CHECK_AUTOSCROLL = 131,
    ID_CHECK_PAUSE = 132,
    ID_CHECK_SHOWSENT = 133,
    ID_CHECK_QUICKFILTER = 134,
    ID_CHECK_RESERVED1 = 135,
    ID_CHECK_RESERVED2 = 136,
    ID_CHECK_FIRST = ID_CHECK_AUTOSCROLL,
    ID_CHECK_LAST = ID_CHECK_RESERVED2,

    // Ribbon combo boxes, their item sets, the filter-identifier edit
    ID_COMBO_WORKMODE = 151,
    ID_GALLERY_WORKMODE = 152,
    ID_COMBO_BAUDRATE = 153,
    ID_GALLERY_BAUDRATE = 154,
    ID_COMBO_FRAMETYPE = 155,
    ID_GALLERY_FRAMETYPE = 156,
    ID_EDIT_FILTERID = 157,
    ID_COMBO_RESISTOR = 158,
    ID_GALLERY_RESISTOR = 159,
    ID_RIBBON_INPUT_FIRST = ID_COMBO_WORKMODE,
    ID_RIBBON_INPUT_LAST = ID_GALLERY_RESISTOR,

    // Colour themes
    ID_THEME_BLUE = 215,
    ID_THEME_BLACK = 216,
    ID_THEME_SILVER = 217,
    ID_THEME_AQUA = 218,

    // Status-bar panes
    ID_PANE_MESSAGE = 296,
    ID_PANE_STRETCH = 300,

    // About box
    ID_ABOUT_VERSION = 1079,

    // Commands
    ID_CONNECT_DEVICE = 32771,
    ID_DISCONNECT_DEVICE = 32772,
    ID_CLEAR_LIST = 32773,
    ID_TOGGLE_AUTOSCROLL = 32774,
    ID_TOGGLE_PAUSE = 32775,
    ID_TOGGLE_SHOWSENT = 32776,
    ID_SAVE_TRACE = 32777,
    ID_REALTIME_SAVE = 32778,
    ID_QUICK_SET_PARAM = 32782,
    ID_SHOW_PARAM_DLG = 32787,
    ID_SHOW_FILTER_DLG = 32788,
    ID_SHOW_SEND_DLG = 32789,
    ID_TOGGLE_QUICKFILTER = 32794,
    ID_SET_TERMINATION = 32795,
    ID_NEXT_TAB = 32796,
    ID_LABEL_RESISTOR = 32797,
    ID_SOFT_UPGRADE = 32798,
    ID_FW_UPGRADE = 32805,
    ID_CHECK_UPDATE = 32806,
    ID_COMMAND_FIRST = ID_CONNECT_DEVICE,
    ID_COMMAND_LAST = ID_CHECK_UPDATE,

    // Application menu
    ID_APP_ABOUT = 57664,
    ID_APP_MENU = 57665,
};

// wx window ids end at 32766, so a control that raises a command numbered
// above that (a ribbon button) carries the command id less this offset as its
// window id. Tools and menu items carry the command id itself.
inline constexpr int kCommandWindowIdOffset = 20000;
constexpr int WindowIdOf(int commandId)
{
    return commandId > 32766 ? commandId - kCommandWindowIdOffset : commandId;
}
constexpr int CommandIdOfWindow(int windowId)
{
    return (windowId >= WindowIdOf(ID_COMMAND_FIRST) && windowId <= WindowIdOf(ID_COMMAND_LAST))
               ? windowId + kCommandWindowIdOffset
               : windowId;
}
// The window ids of commands must not meet the ids of other controls, which
// are used as they are.
static_assert(ID_ABOUT_VERSION < WindowIdOf(ID_COMMAND_FIRST) && WindowIdOf(ID_COMMAND_LAST) < ID_COMMAND_FIRST);

}  // namespace morvatel
