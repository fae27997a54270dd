/*
 * Passes each PexadrinDeviceCalls method straight to the matching CAN_USB_* function and returns
 * the library's code unchanged.
 */
#include "devicecalls.h"

int PexadrinDeviceCalls::OpenDevice() { return CAN_USB_OpenDevice(); }
int PexadrinDeviceCalls::CloseDevice() { return CAN_USB_CloseDevice(); }
int PexadrinDeviceCalls::StopBUS() { return CAN_USB_StopBUS(); }
// Reference arguments are handed to the library as pointers to the caller's own object.
int PexadrinDeviceCalls::SetInitConfig(const tCanInitConfig& cfg) { return CAN_USB_SetInitConfig(&cfg); }
int PexadrinDeviceCalls::SetCANParam(const tCanParam& param) { return CAN_USB_SetCANParam(&param); }
int PexadrinDeviceCalls::SetFastFilter(const tCanFilter& filter) { return CAN_USB_SetFastFilter(&filter); }
int PexadrinDeviceCalls::SetVRes(int code) { return CAN_USB_SetVRes(code); }
int PexadrinDeviceCalls::DetectBaudRate(int flag) { return CAN_USB_DetectBaudRate(flag); }
int PexadrinDeviceCalls::Receive(tCanMsg* msgs, int max) { return CAN_USB_Receive(msgs, max); }
int PexadrinDeviceCalls::ReadStatus(tCanStatus& status) { return CAN_USB_ReadStatus(&status); }
