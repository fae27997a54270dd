// Every text the demo shows to the user, in one place (UTF-8).
#pragma once

namespace fendrak_text {

inline constexpr const char* kAppTitle = "Fendrak";

// Dialog captions.
inline constexpr const char* kGroupDevice = "设备操作";
inline constexpr const char* kOpenDevice = "打开设备";
inline constexpr const char* kCloseDevice = "关闭设备";
inline constexpr const char* kClearList = "清除列表";
inline constexpr const char* kGroupConfig = "配置";
inline constexpr const char* kLabelWorkMode = "工作模式：";
inline constexpr const char* kLabelBaudRate = "波特率：";
inline constexpr const char* kSetParam = "设置参数";
inline constexpr const char* kLabelResistor = "匹配电阻：";
inline constexpr const char* kSetResistor = "设置电阻";
inline constexpr const char* kGroupSend = "发送";
inline constexpr const char* kLabelFrameType = "帧类型：";
inline constexpr const char* kLabelFrameFormat = "帧格式：";
inline constexpr const char* kLabelId = "帧ID：";
inline constexpr const char* kLabelDlc = "数据长度：";
inline constexpr const char* kLabelData = "数据：";
inline constexpr const char* kSend = "发送";

// About box.
inline constexpr const char* kAboutMenuItem = "关于 Fendrak(&A)...";
inline constexpr const char* kAboutCaption = "关于 Fendrak";
inline constexpr const char* kAboutVersion = "Fendrak，1.0 版";
inline constexpr const char* kOk = "确定";

// Message boxes.
inline constexpr const char* kOpenFailed = "无法启动设备!";
inline constexpr const char* kOpenOk = "成功启动设备!";
inline constexpr const char* kCloseOk = "成功关闭设备!";
inline constexpr const char* kCloseFailed = "无法关闭设备!";
inline constexpr const char* kSetOk = "设置成功!";
inline constexpr const char* kSetFailed = "设置失败!";
inline constexpr const char* kThreadFailed = "无法创建接收数据线程！";
// The range check of the data-length field: it stands where a dialog
// toolkit's own range check would show its message (wx has none).
inline constexpr const char* kDlcRange = "请输入一个介于 0 和 8 之间的整数。";

}  // namespace fendrak_text
