// Texts the connection, its threads and the bit-timing dialog show (UTF-8).
#pragma once

namespace ConnectTexts {
// Each text is a UTF-8 literal that is shown as is.
inline constexpr const char* kStartOk = "成功启动设备!";
inline constexpr const char* kStartFailed = "无法启动设备!";
inline constexpr const char* kCloseOk = "成功关闭设备!";
inline constexpr const char* kCloseFailed = "无法关闭设备!";
inline constexpr const char* kSetOk = "设置成功!";
inline constexpr const char* kSetFailed = "设置失败!";
inline constexpr const char* kDeviceLost = "设备断开";
inline constexpr const char* kDeviceLostReconnect = "设备断开，重新连接";
// Used when a receive or status thread fails to start.
inline constexpr const char* kThreadFailed = "无法创建接收数据线程！";
inline constexpr const char* kDialogFailed = "无法创建对话框！";
// The one ASCII text, a message-box caption.
inline constexpr const char* kDialogFailedCaption = "Error";
// A printf format with two %d fields, so the caller passes exactly two ints in the order the text
// names them.
inline constexpr const char* kErrCounters = "接收错误计数：%d，发送错误计数：%d";
// The bus-off, passive and warning texts for an error row's level.
inline constexpr const char* kLevelBusOff = "总线关闭";
inline constexpr const char* kLevelPassive = "错误超限";
inline constexpr const char* kLevelWarning = "错误警告";
}  // namespace ConnectTexts
