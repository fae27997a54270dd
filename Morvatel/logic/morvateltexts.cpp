/*
 * Looks up tooltip texts by command or check-box id, and fills the "%s" placeholders of this
 * table's texts.
 */
#include "morvateltexts.h"

#include "morvatelids.h"

namespace morvatel::text {

const char* CommandTipText(int id)
{
    switch (id) {
    case ID_CONNECT_DEVICE: return "连接通信设备\n连接设备(F5)";
    case ID_DISCONNECT_DEVICE: return "断开通信设备\n断开设备(F6)";
    case ID_CLEAR_LIST: return "清除列表数据\n清除数据(F1)";
    case ID_SAVE_TRACE: return "保存跟踪数据\n保存(Ctrl+S)";
    case ID_REALTIME_SAVE: return "实时保存跟踪数据\n实时保存(Ctrl+Shift+S)";
    case ID_QUICK_SET_PARAM: return "快速设置参数\n快速设置参数(Ctrl+E)";
    case ID_SHOW_PARAM_DLG: return "打开设置参数\n参数设置(F7)";
    case ID_SHOW_FILTER_DLG: return "打开设置过滤器\n设置过滤器(F8)";
    case ID_SHOW_SEND_DLG: return "打开发送数据\n发送数据(F9)";
    case ID_SET_TERMINATION: return "设置内部钳位电阻\n设置电阻值(Ctrl+R)";
    case ID_CHECK_AUTOSCROLL: return "自动滚动显示\n自动滚动(F2)";
    case ID_CHECK_PAUSE: return "暂停数据跟踪\n暂停跟踪(F3)";
    case ID_CHECK_SHOWSENT: return "显示发送的数据\n显示发送(F4)";
    case ID_CHECK_QUICKFILTER: return "快速过滤\n快速过滤(Ctrl+F)";
    default: return nullptr;
    }
}

std::string FillIn(std::string_view text, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto arg = args.begin();
    for (std::size_t pos = 0;;) {
        // The search starts after the text already copied, so an argument that itself contains
        // "%s" is never expanded.
        const std::size_t at = text.find("%s", pos);
        // Once the arguments run out, the rest of the text, including any later "%s", is copied as
        // it stands, and extra arguments are ignored.
        if (at == std::string_view::npos || arg == args.end()) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, at - pos)).append(*arg++);
        // Skipping two characters passes the placeholder, so FillIn("x %s y", {"a"}) gives "x a
        // y".
        pos = at + 2;
    }
}

}  // namespace morvatel::text
