// The texts of the main program, in one place. All are UTF-8: hand them to wx
// through wxString::FromUTF8 (the helper MvText() in the window layer).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace morvatel::text {

// Application
inline constexpr const char* kAppTitle = "Velquist";
inline constexpr const char* kOk = "确定";  // the OK button of every message box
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
// A dialog's settings that could not be stored (%s: the file), followed by the reason.
inline constexpr const char* kSettingsSaveFailed = "无法保存设置文件 %s！";
inline constexpr const char* kErrorCaption = "Error";

// Trace files
inline constexpr const char* kSaveAsTitle = "另存为";
// The CSV entry keeps the label the program has always shown.
inline constexpr const char* kSaveFilter =
    "Excel文件(*.csv)|*.csv|文本文件(*.txt)|*.txt|Excel文件(*.xlsx)|*.xlsx";
inline constexpr const char* kCannotCreateFile = "无法创建文件";
inline constexpr const char* kFileOpFailed = "文件操作失败的原因是:%d";
// The reason of a failed store of a settings file: the system's text of the error.
inline constexpr const char* kFileOpFailedReason = "文件操作失败的原因是:%s";
// Asked when the extension added to a typed name names an existing file.
inline constexpr const char* kReplaceExisting = "%s 已存在。\n要替换它吗?";
inline constexpr const char* kCloseSpreadsheetFirst = "请先关闭EXCEL文件!";
inline constexpr const char* kRealTimeSaveCaption = "实时保存";
inline constexpr const char* kStopSaveCaption = "停止保存";
// Reported once when a real-time save ends after rows were refused by its full queue.
inline constexpr const char* kRowsDropped = "实时保存队列已满，%llu 行未保存";

// Modeless dialog titles
inline constexpr const char* kSendDlgTitle = "CAN发送数据";
inline constexpr const char* kParamDlgTitle = "CAN参数设置";
inline constexpr const char* kFilterDlgTitle = "CAN设置过滤器";

// Remote update dialog
inline constexpr const char* kNwUpgTitle = "软件更新";
inline constexpr const char* kNwGroupHost = "上位机软件更新";
inline constexpr const char* kNwGroupDevice = "设备软件更新";
inline constexpr const char* kNwOpenDevice = "打开设备";
inline constexpr const char* kNwAskCaption = "提示";
inline constexpr const char* kNwAskInstall = "下载完成，是否安装？";
inline constexpr const char* kNwAskUpdateDevice = "下载完成，是否更新设备？";
// The installer is never run here: where it is, its size and its SHA-256.
inline constexpr const char* kNwInstallerInfo =
    "安装程序已下载到：\n%s\n\n大小：%llu 字节\nSHA-256：%s\n\n这是其他平台的安装程序，本程序不会运行它。";
inline constexpr const char* kNwImageLoadFailed = "无法读取下载的设备软件！";
// "是" to a downloaded image while the adapter is still being updated.
inline constexpr const char* kNwUpdateRunning = "设备软件正在更新，请稍后再试！";

// Bus error rows: last error code (bits 4..6 of the error-status word, code 7
// shown as 0), level (bits 2, 1, 0, highest first), and the counters
// (receive count, then transmit count).
inline constexpr const char* BusErrorNames[7] = {
    "没有错误", "总线堵塞", "帧结构错误", "应答错误", "位接收错误", "总线失去仲裁", "CRC校验错误",
};
inline constexpr const char* kErrLevelBusOff = "总线关闭";
inline constexpr const char* kErrLevelPassive = "错误超限";
inline constexpr const char* kErrLevelWarning = "错误警告";
inline constexpr const char* kErrCounters = "接收错误计数：%d，发送错误计数：%d";

// Bit-timing dialog
inline constexpr const char* kParamDlgTemplateTitle = "Dialog";
inline constexpr const char* kParamGroupWorkMode = "工作模式";
inline constexpr const char* kParamWorkModeLabel = "工作模式：";
inline constexpr const char* kParamGroupBaud = "波特率设置";
inline constexpr const char* kParamBaudLabel = "选择波特率：";
inline constexpr const char* kParamCustomBaud = "自定义";
inline constexpr const char* kParamBrpLabel = "预分频(BRP)： 0x";
inline constexpr const char* kParamTs1Label = "时间段1(TS1)：";
inline constexpr const char* kParamTs2Label = "时间段2(TS2)：";
inline constexpr const char* kParamSjwLabel = "同步跳转段(SJW)：";
inline constexpr const char* kParamTqItem = "%d tq";
inline constexpr const char* kParamFormula1 = "波特率 = 36000000 / ";
inline constexpr const char* kParamFormula2 = "((BRP + 1) * (TS1 + TS2 + 1))";
inline constexpr const char* kParamOk = "确定";
inline constexpr const char* kParamCancel = "取消";
inline constexpr const char* kParamGroupDetect = "波特率探测";
inline constexpr const char* kParamDetectStart = "开始";
inline constexpr const char* kParamDetectStop = "停止";
inline constexpr const char* kParamDetectClear = "清除";
inline constexpr const char* kParamColRate = "波特率(Kbps)";
inline constexpr const char* kParamColBrp = "预分频";
inline constexpr const char* kParamColTs1 = "TS1";
inline constexpr const char* kParamColTs2 = "TS2";

// Receive filter dialog
inline constexpr const char* kFilterDlgTemplateTitle = "设置过滤器";
inline constexpr const char* kFilterBank = "过滤器%d";
inline constexpr const char* kFilterBankTip = "设置";  // after the bank's caption
inline constexpr const char* kFilterEnable = "是否启用";
inline constexpr const char* kFilterDisabled = "禁用";
inline constexpr const char* kFilterEnabled = "启用";
inline constexpr const char* kFilterMode = "过滤模式";
inline constexpr const char* kFilterMaskMode = "屏蔽模式";
inline constexpr const char* kFilterListMode = "列表模式";
inline constexpr const char* kFilterScale = "过滤分割";
inline constexpr const char* kFilterScale16 = "16位";
inline constexpr const char* kFilterScale32 = "32位";
inline constexpr const char* kFilterFifo = "接收队列";
inline constexpr const char* kFilterFifo0 = "FIFO 0";
inline constexpr const char* kFilterFifo1 = "FIFO 1";
inline constexpr const char* kFilterGroup1 = "过滤组1";
inline constexpr const char* kFilterGroup2 = "过滤组2";
inline constexpr const char* kFilterGroupDesc =
    "如果过滤分割为16位，则分为两组。如果过滤分割为32位，则只有1组。";
inline constexpr const char* kFrameFormat = "帧格式";  // the type item is captioned kFrameType, the identifier kFilterId
inline constexpr const char* kFilterIdDesc = "ID为16进制数。";
inline constexpr const char* kFilterMask = "过滤屏蔽";
inline constexpr const char* kFilterMaskDesc = "过滤屏蔽为16进制数。当过滤模式为列表模式时相当于过滤ID。";
inline constexpr const char* kFilterTypeFlag = "是否过滤帧类型";
inline constexpr const char* kFilterFormatFlag = "是否过滤帧格式";
inline constexpr const char* kFilterFlagDesc = "只适用于屏蔽模式。";
inline constexpr const char* kFilterNo = "否";
inline constexpr const char* kFilterYes = "是";
inline constexpr const char* kFilterApply = "确定设置";

// Send dialog
inline constexpr const char* kSendDlgRcvTrgTitle = "CAN接收触发-发送数据";
inline constexpr const char* kSendFrameType = "帧类型：";
inline constexpr const char* kSendFrameFormat = "帧格式：";
inline constexpr const char* kSendFrameId = "帧ID：0x";
inline constexpr const char* kSendDlc = "数据长度：0x0";
inline constexpr const char* kSendData = "数据：";
inline constexpr const char* kSendFrames = "发送帧数：";
inline constexpr const char* kSendFramesNote = "(0 表示不限帧数)";
inline constexpr const char* kSendIdInc = "每发送完一帧ID递增";
inline constexpr const char* kSendInterval = "时间间隔：";
inline constexpr const char* kSendIntervalUnit = "ms";
inline constexpr const char* kSendTimes = "发送次数：";
inline constexpr const char* kSendDataInc = "每发送完一帧数据递增";
inline constexpr const char* kSendNow = "立即发送";
inline constexpr const char* kSendAddToList = "添加到列表";
inline constexpr const char* kSendName = "输入名称：";
inline constexpr const char* kSendMoveUp = "上移";
inline constexpr const char* kSendMoveDown = "下移";
inline constexpr const char* kSendDelete = "删除";
inline constexpr const char* kSendClear = "清除";
inline constexpr const char* kSendSaveList = "保存列表";
inline constexpr const char* kSendImportList = "导入列表";
inline constexpr const char* kSendSelected = "发送选中的项";
inline constexpr const char* kSendList = "发送列表";
inline constexpr const char* kSendListTimes = "发送次数：";
inline constexpr const char* kSendListTimesNote = "(0 表示不限次数)";
inline constexpr const char* kSendStop = "停止";
inline constexpr const char* kSendColumns[11] = {
    "序号", "名称", "帧ID", "帧类型", "帧格式", "数据长度", "数据", "帧数", "时间间隔", "ID递增", "数据递增",
};
inline constexpr int kSendColumnWidths[11] = {60, 120, 85, 60, 60, 75, 160, 60, 75, 60, 75};
inline constexpr const char* kSendYes = "是";
inline constexpr const char* kSendNo = "否";
inline constexpr const char* kSendNoName = "None";
inline constexpr const char* kSendListFilter = "发送列表文件(*.sl)|*.sl";
inline constexpr const char* kTimerStartFailed = "无法设置定时器";
inline constexpr const char* kIntervalTooSmall = "时间间隔不能小于1毫秒！";
// A count field outside its range (the check the Windows version's framework made).
inline constexpr const char* kCountOutOfRange = "请输入一个介于 0 和 65535 之间的整数。";
// Send-list files (%s: a path). A list file that could not be read whole is
// kept under another name before a new one takes its place, or, when it
// cannot be moved, left as it is.
inline constexpr const char* kSendListKeptAside = "无法读取发送列表文件 %s！\n原文件已另存为 %s。";
inline constexpr const char* kSendListUnreadable = "无法读取发送列表文件 %s！";
inline constexpr const char* kSendListSaveFailed = "无法保存发送列表文件 %s！";
inline constexpr const char* kSendListImportFailed = "无法导入发送列表文件 %s！";

// Update engines: status texts of a transfer
inline constexpr const char* kUpgPrepare = "准备更新软件";
inline constexpr const char* kUpgStarted = "软件更新开始";
inline constexpr const char* kUpgDownloading = "下载数据";
inline constexpr const char* kUpgChecksum = "下载校验";
inline constexpr const char* kUpgWaitReset = "下载结束，等待复位。";
inline constexpr const char* kUpgFinished = "软件更新结束";
inline constexpr const char* kUpgAborted = "软件更新终止";
inline constexpr const char* kUpgRestartFailed = "软件更新结束，USB重启失败！";
inline constexpr const char* kUpgWorkerFailed = "无法创建读取状态线程！";
// A missing or malformed value of the image key settings (file, value name).
inline constexpr const char* kUpgKeyMissing = "无法读取更新密钥设置：%s 中的 %s 缺失或无效。";
// A device-software file above the largest image taken (file, limit in MiB).
inline constexpr const char* kUpgImageTooLarge = "设备软件文件过大：%s 超过 %u MiB 的上限。";

// Local update dialogs and their ribbon panel
inline constexpr const char* kPanelLocalUpdate = "本地更新";
inline constexpr const char* kSoftUpgradeButton = "软件更新";
inline constexpr const char* kFwUpgradeButton = "固件更新";
inline constexpr const char* kSoftUpgDlgTitle = "软件更新";
inline constexpr const char* kFwUpgDlgTitle = "固件更新";
inline constexpr const char* kSoftUpgOpen = " 打开文件";
inline constexpr const char* kSoftUpgStart = " 更新软件";
inline constexpr const char* kSoftUpgConnect = " 连接USB";
inline constexpr const char* kFwUpgOpen = "打开文件";
inline constexpr const char* kFwUpgStart = "更新软件";
inline constexpr const char* kFwUpgConnect = "连接USB";
inline constexpr const char* kUpgColAddress = "地址";
inline constexpr const char* kUpgColData = "数据";
// File filters: the extension in either case.
inline constexpr const char* kSoftUpgFilter = "Data Files(*.qxa)|*.qxa;*.QXA";
inline constexpr const char* kFwUpgFilter = "Data Files(*.qxf)|*.qxf;*.QXF";

// Description and tooltip of a command or check box: the part before the
// line break describes the command, the part after it is the tooltip's title.
// nullptr for an id without a text.
const char* CommandTipText(int id);

// A text of this table with each "%s" replaced by the next of `args` (a "%s"
// beyond them stays as it is).
std::string FillIn(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace morvatel::text
