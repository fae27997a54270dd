// The texts of the main program, in one place. All are UTF-8: hand them to wx
// through wxString::FromUTF8 (the helper MvText() in the window layer).
#pragma once

namespace morvatel::text {

// Application
inline constexpr const char* kAppTitle = "Velquist";
inline constexpr const char* kAboutCaption = "关于Velquist";
inline constexpr const char* kAboutProduct = "Velquist";
inline constexpr const char* kAboutVersionInitial = "1.0.0 版";
inline constexpr const char* kAboutOk = "确定";
inline constexpr const char* kAboutPublisher1 = "Copyright (C) 2026";
inline constexpr const char* kAboutPublisher2 = "CAN 总线工具";
inline constexpr const char* kAboutPublisher3 = "CAN bus tools";
inline constexpr const char* kAboutPublisher4 = "USB-CAN adapter tool set";

// Tabbed view
inline constexpr const char* kTabTrace = "数据跟踪";
inline constexpr const char* kTabErrors = "错误信息";

// Strip above the ribbon
inline constexpr const char* kAppMenuButton = "Velquist";
inline constexpr const char* kAppMenuAbout = "关于Velquist(&A)...";
inline constexpr const char* kTabRowParam = "参数设置";
inline constexpr const char* kTabRowFilter = "设置过滤器";
// The send dialog's key is F9, so its button says so.
inline constexpr const char* kTabRowSend = "发送数据(F9)";

// Ribbon pages and panels
inline constexpr const char* kPageQuick = "快捷操作";
inline constexpr const char* kPanelDisplay = "显示操作";
inline constexpr const char* kPanelSave = "数据保存";
inline constexpr const char* kPanelQuickParam = "快速设置参数";
inline constexpr const char* kPanelQuickFilter = "快速过滤";
inline constexpr const char* kPanelResistor = "内部匹配电阻";
inline constexpr const char* kPageUpdate = "软件更新";
inline constexpr const char* kPanelRemoteUpdate = "远程下载更新";

// Ribbon controls
inline constexpr const char* kClearList = "清除列表(F1)";
inline constexpr const char* kAutoScroll = "自动滚动(F2)";
inline constexpr const char* kPause = "暂停跟踪(F3)";
inline constexpr const char* kShowSent = "显示发送(F4)";
inline constexpr const char* kSaveList = "保存列表";
inline constexpr const char* kWorkMode = "工作模式";
inline constexpr const char* kBaudRate = "波特率";
inline constexpr const char* kQuickSetOk = "确定(Ctrl+E)";
inline constexpr const char* kFrameType = "帧类型";
inline constexpr const char* kFilterId = "过滤ID";
inline constexpr const char* kFilterOn = "过滤开启(Ctrl+F)";
inline constexpr const char* kResistorLabel = "选择匹配阻值";
inline constexpr const char* kSetResistor = "设置(Ctrl+R)";
inline constexpr const char* kCheckUpdate = "检查更新";

// Status bar
inline constexpr const char* kMessagePaneTip = "LIN保存状态";
inline constexpr const char* kPaneSaving = "正在保存";
inline constexpr const char* kPaneDeviceLost = "设备断开";
inline constexpr const char* kPaneDeviceLostReconnect = "设备断开，重新连接";

// Message boxes
inline constexpr const char* kDeviceStarted = "成功启动设备!";
inline constexpr const char* kDeviceStartFailed = "无法启动设备!";
inline constexpr const char* kDeviceClosed = "成功关闭设备!";
inline constexpr const char* kDeviceCloseFailed = "无法关闭设备!";
inline constexpr const char* kSetOk = "设置成功!";
inline constexpr const char* kSetFailed = "设置失败!";
inline constexpr const char* kThreadCreateFailed = "无法创建接收数据线程！";
inline constexpr const char* kSavingInBackground = "后台正在保存文件，稍后将自动关闭！";
inline constexpr const char* kDialogCreateFailed = "无法创建对话框！";
inline constexpr const char* kErrorCaption = "Error";

// Modeless dialog titles
inline constexpr const char* kSendDlgTitle = "CAN发送数据";
inline constexpr const char* kParamDlgTitle = "CAN参数设置";
inline constexpr const char* kFilterDlgTitle = "CAN设置过滤器";

// Description and tooltip of a command or check box: the part before the
// line break describes the command, the part after it is the tooltip's title.
// nullptr for an id without a text.
const char* CommandTipText(int id);

}  // namespace morvatel::text
